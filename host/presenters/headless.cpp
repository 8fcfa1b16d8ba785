#include "host/presenters/headless.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "host/files/cp437.h"
#include "host/process/locale.h"
#include "platform/devices.h"
#include "platform/pc.h"

namespace host {

HeadlessStreams::HeadlessStreams(int out_fd) : utf8_(locale_is_utf8()) { set_output_fd(out_fd); }

void HeadlessStreams::set_output_fd(int out_fd) {
  out_fd_ = out_fd;
  // A descriptor not open for writing never polls writable: it is as gone
  // as a closed one, not one to wait on.
  const int mode = fcntl(out_fd, F_GETFL);
  writable_ = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
}

void HeadlessStreams::write(const char* data, std::size_t size) {
  if (!utf8_) return write_bytes(data, size);
  // Controls stay controls (line ends, the bells of an error message); the
  // glyphs of the upper half are code page 437's.
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<std::uint8_t>(data[i]);
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += cp437_to_utf8(byte);
    }
  }
  write_bytes(text.data(), text.size());
}

void HeadlessStreams::write_bytes(const char* data, std::size_t size) {
  if (!writable_) return;
  int ending_wait_ms = 0;
  while (size > 0) {
    // Never a blocking write: whoever reads standard output may stop, and a
    // request to end the door must still get through (it waits the end's
    // grace for a reader, no more).
    pollfd p{out_fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // standard output is gone; the door carries on
    if (!(p.revents & POLLOUT)) {
      if (pc::termination_requested() || program_ending()) {
        ending_wait_ms += 100;
        if (ending_wait_ms >= static_cast<int>(PROGRAM_END_GRACE_MS)) return;
      }
      continue;
    }
    const ssize_t n = ::write(out_fd_, data, std::min<std::size_t>(size, PIPE_BUF));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

int HeadlessStreams::read_byte() {
  if (position_ < pending_.size()) return static_cast<unsigned char>(pending_[position_++]);
  if (ended_) return -2;
  pollfd p{0, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return -1;
  char buffer[512];
  ssize_t n = ::read(0, buffer, sizeof buffer);
  if (n < 0) return (errno == EINTR || errno == EAGAIN) ? -1 : (ended_ = true, -2);
  if (n == 0) {
    ended_ = true;
    return -2;
  }
  pending_.assign(buffer, static_cast<std::size_t>(n));
  position_ = 1;
  return static_cast<unsigned char>(pending_[0]);
}

void HeadlessKeys::poll() {
  if (ended_) return;
  std::uint64_t now = clock_.monotonic_us();
  for (;;) {
    int b = streams_.read_byte();
    if (b == -1) {
      decoder_.expire(now);
      break;
    }
    if (b == -2) {
      decoder_.flush();
      ended_ = true;
      // A descriptor at its end is always readable: keep it out of idle
      // waits so the door does not spin.
      pc::remove_wait_fd(0);
      break;
    }
    decoder_.feed(static_cast<std::uint8_t>(b), now);
  }
  for (std::uint16_t word : decoder_.take()) pc::bios_keyboard_push(word);
  if (ended_) pc::set_keyboard_input_ended(true);
}

}  // namespace host
