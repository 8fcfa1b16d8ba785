/*
 * Keeps a node's messages in a file of one header and a ring of equal slots. create() lays the
 * file out, deliver() adds one message and take() empties it; the last two hold a write lock from
 * reading the header until it is written back, so that senders and receiver do not work from stale
 * counts. Messages are numbered by running counters: written minus taken is how many wait, and a
 * message's number modulo the slot count gives its place.
 */
#include "nodes/mailbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nodes/identity.h"

namespace nodes::mailbox {
namespace {

constexpr char MAGIC[8] = {'Q', 'X', 'M', 'A', 'I', 'L', '0', '1'};
constexpr std::size_t HEADER_BYTES = 64;
constexpr std::size_t SLOT_BYTES = 512;
constexpr std::size_t SLOT_HEADER_BYTES = 16;
constexpr std::size_t FILE_BYTES = HEADER_BYTES + MAILBOX_SLOTS * SLOT_BYTES;
// The largest message needs 16 + 2 * 80 + 240 = 416 bytes, so it fits a slot of 512. Raising a
// limit past that stops the build here instead of letting encode_slot write beyond its buffer.
static_assert(SLOT_HEADER_BYTES + 2 * MOST_CHARACTERS + MOST_MESSAGE_BYTES <= SLOT_BYTES);

struct Header {
  std::uint64_t written = 0;  // messages ever added
  std::uint64_t taken = 0;    // messages ever taken or dropped
  std::uint64_t dropped = 0;  // dropped since the last take
};

template <typename T>
T load(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
template <typename T>
void store(unsigned char* at, T value) {
  // memcpy works at any alignment and keeps the machine's own byte order, so the file suits
  // programs on machines of the same order.
  std::memcpy(at, &value, sizeof value);
}

void encode_header(const Header& h, unsigned char* out) {
  std::memset(out, 0, HEADER_BYTES);
  std::memcpy(out, MAGIC, sizeof MAGIC);
  store<std::uint32_t>(out + 8, MAILBOX_SLOTS);
  store<std::uint32_t>(out + 12, SLOT_BYTES);
  store(out + 16, h.written);
  store(out + 24, h.taken);
  store(out + 32, h.dropped);
}

bool decode_header(const unsigned char* in, Header& h) {
  if (std::memcmp(in, MAGIC, sizeof MAGIC) != 0 || load<std::uint32_t>(in + 8) != MAILBOX_SLOTS ||
      load<std::uint32_t>(in + 12) != SLOT_BYTES) {
    return false;
  }
  h.written = load<std::uint64_t>(in + 16);
  h.taken = load<std::uint64_t>(in + 24);
  h.dropped = load<std::uint64_t>(in + 32);
  // The order matters: the counters are unsigned, so the difference means something only once
  // taken is known not to exceed written. The second test keeps take() to at most one round of the
  // ring.
  return h.taken <= h.written && h.written - h.taken <= MAILBOX_SLOTS;
}

off_t slot_offset(std::uint64_t sequence) {
  // Message 130 goes to slot 130 % 128 = 2, at byte 64 + 2 * 512 = 1088.
  return static_cast<off_t>(HEADER_BYTES + (sequence % MAILBOX_SLOTS) * SLOT_BYTES);
}

bool right_size(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == FILE_BYTES;
}

void encode_slot(const Message& m, unsigned char* out) {
  const std::string alias = clean_field(m.from_alias), board = clean_field(m.from_board);
  const std::string_view text = std::string_view(m.text).substr(0, MOST_MESSAGE_BYTES);
  // Clearing the whole slot keeps stray bytes from the caller's stack out of the file, and leaves
  // nothing of a longer, older message behind a short one.
  std::memset(out, 0, SLOT_BYTES);
  store<std::uint16_t>(out, static_cast<std::uint16_t>(alias.size()));
  store<std::uint16_t>(out + 2, static_cast<std::uint16_t>(board.size()));
  store<std::uint16_t>(out + 4, static_cast<std::uint16_t>(text.size()));
  store<std::int16_t>(out + 6, static_cast<std::int16_t>(m.from_node));
  store<std::int64_t>(out + 8, m.sent);
  unsigned char* p = out + SLOT_HEADER_BYTES;
  std::memcpy(p, alias.data(), alias.size());
  std::memcpy(p += alias.size(), board.data(), board.size());
  std::memcpy(p + board.size(), text.data(), text.size());
}

bool decode_slot(const unsigned char* in, Message& m) {
  const std::size_t alias = load<std::uint16_t>(in), board = load<std::uint16_t>(in + 2), text = load<std::uint16_t>(in + 4);
  // The lengths come from the file, so they are checked before they are used: within these limits
  // the three texts end by byte 416 of the slot.
  if (alias > MOST_CHARACTERS || board > MOST_CHARACTERS || text > MOST_MESSAGE_BYTES) return false;
  m.from_node = load<std::int16_t>(in + 6);
  m.sent = load<std::int64_t>(in + 8);
  const char* p = reinterpret_cast<const char*>(in + SLOT_HEADER_BYTES);
  // Whoever wrote it, the names reach the door clean.
  m.from_alias = clean_field(std::string_view(p, alias));
  m.from_board = clean_field(std::string_view(p + alias, board));
  m.text.assign(p + alias + board, text);
  return true;
}

}  // namespace

Result create(const DataFolder& folder, const std::string& name) {
  std::string error;
  const int fd = folder.open_file(name, O_RDWR | O_CREAT | O_EXCL, error);
  if (fd < 0) return Result::refused(name + " " + error);
  unsigned char header[HEADER_BYTES];
  encode_header(Header{}, header);
  // ftruncate extends the new file with zero bytes, which gives it the exact size right_size()
  // asks for; then the header with zero counters makes it an empty mailbox.
  const bool ok = ftruncate(fd, FILE_BYTES) == 0 && write_exactly(fd, header, sizeof header, 0);
  close(fd);
  return ok ? Result{} : Result::refused(name + ": " + std::strerror(errno));
}

Result deliver(const DataFolder& folder, const std::string& name, const Message& message, int timeout_ms) {
  std::string error;
  const int fd = folder.open_file(name, O_RDWR, error);
  if (fd < 0) return Result::refused(name + " " + error);
  Result result;
  {
    RangeLock lock(fd, F_WRLCK, 0, 0, timeout_ms);
    result = lock.result();
    unsigned char header[HEADER_BYTES];
    Header h;
    if (result.ok() && (!right_size(fd) || !read_exactly(fd, header, sizeof header, 0) || !decode_header(header, h))) {
      result = Result::refused(name + " is not a mailbox");
    }
    if (result.ok()) {
      // With written 200 and taken 72 the ring is full: taken becomes 73, and message 200 goes to
      // slot 200 % 128 = 72, where the dropped message 72 was.
      if (h.written - h.taken == MAILBOX_SLOTS) {
        ++h.taken;
        ++h.dropped;
      }
      unsigned char slot[SLOT_BYTES];
      encode_slot(message, slot);
      const off_t at = slot_offset(h.written++);
      encode_header(h, header);
      // The slot goes first, so the header that counts the message is written only after its bytes
      // are in place.
      if (!write_exactly(fd, slot, sizeof slot, at) || !write_exactly(fd, header, sizeof header, 0)) {
        result = Result::refused(name + ": " + std::strerror(errno));
      }
    }
  }
  close(fd);
  return result;
}

Result take(int fd, std::vector<Message>& messages, std::uint64_t& dropped, int timeout_ms) {
  RangeLock lock(fd, F_WRLCK, 0, 0, timeout_ms);
  if (!lock.result().ok()) return lock.result();
  // The whole ring in one read: at most 64 KiB, whatever the header says.
  std::vector<unsigned char> ring(FILE_BYTES);
  unsigned char* file = ring.data();
  Header h;
  if (!right_size(fd) || !read_exactly(fd, file, FILE_BYTES, 0) || !decode_header(file, h)) {
    unsigned char header[HEADER_BYTES];
    encode_header(Header{}, header);
    // The old slots may keep their bytes, but with both counters at zero none of them is read
    // again.
    const bool emptied = ftruncate(fd, FILE_BYTES) == 0 && write_exactly(fd, header, sizeof header, 0);
    return Result::refused(emptied ? "the mailbox was damaged and is empty again" : "the mailbox is damaged");
  }
  Result result;
  for (std::uint64_t s = h.taken; s < h.written; ++s) {
    Message m;
    if (decode_slot(file + slot_offset(s), m)) {
      messages.push_back(std::move(m));
    } else {
      // One bad slot does not stop the loop: the readable messages are still returned along with
      // the refusal, so a caller should use them even when the result is not ok.
      result = Result::refused("a damaged message");
    }
  }
  // Added rather than set, so the caller's total runs on across takes while the count in the file
  // starts again from zero.
  dropped += h.dropped;
  h.taken = h.written;
  h.dropped = 0;
  encode_header(h, file);
  if (!write_exactly(fd, file, HEADER_BYTES, 0)) return Result::refused(std::strerror(errno));
  return result;
}

}  // namespace nodes::mailbox
