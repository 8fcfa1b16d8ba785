// The caller's cursor and function keys. A terminal sends them as escape
// sequences; with KZCALLERKEYS set they come out of KZGETCH as the codes the
// local keyboard gives for the same keys. Bytes that start like a sequence
// but do not finish as one are handed out one by one, as they came.
#include <cstring>

#include "comm/comm.h"
#include "door_kit/doorkit.h"

std::int16_t KZCALLERKEYS = 0;

namespace {

constexpr int ESCAPE = 27;
// How long the next byte of a sequence may take before the bytes so far
// count as typed keys (a lone Escape among them).
constexpr int SEQUENCE_GAP_MS = 250;
constexpr int WAIT_STEP_MS = 10;

struct KeySequence {
  const char* bytes;  // after the Escape
  int scan;           // the local key's scan code; the key is 256 + scan
};

constexpr KeySequence SEQUENCES[] = {
    {"[A", 0x48}, {"[B", 0x50}, {"[C", 0x4D}, {"[D", 0x4B},      // ANSI-BBS, xterm cursor keys
    {"OA", 0x48}, {"OB", 0x50}, {"OC", 0x4D}, {"OD", 0x4B},      // VT100 application mode
    {"[H", 0x47}, {"[F", 0x4F}, {"OH", 0x47}, {"OF", 0x4F},      // Home, End
    {"[1~", 0x47}, {"[2~", 0x52}, {"[3~", 0x53}, {"[4~", 0x4F},  // Home, Insert, Delete, End
    {"[5~", 0x49}, {"[6~", 0x51},                                // Page Up, Page Down
    {"OP", 0x3B}, {"OQ", 0x3C}, {"OR", 0x3D}, {"OS", 0x3E},      // F1-F4 (VT100)
    {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E}, {"[15~", 0x3F},
    {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44},
    {"[23~", 0x85}, {"[24~", 0x86},  // F11, F12
};
constexpr std::size_t LONGEST = 5;  // Escape and four more

// Bytes read from the port that turned out to be plain keys.
std::uint8_t pending[2 * LONGEST];
std::size_t pending_count = 0;
std::size_t pending_next = 0;

// 1: `bytes` is a whole sequence (its key in `key`); 0: the start of one; -1: neither.
int match(const char* bytes, std::size_t length, int& key) {
  bool prefix = false;
  for (const KeySequence& s : SEQUENCES) {
    if (std::strncmp(s.bytes, bytes, length) != 0) continue;
    if (s.bytes[length] == '\0') {
      key = 256 + s.scan;
      return 1;
    }
    prefix = true;
  }
  return prefix ? 0 : -1;
}

bool next_byte_within_gap() {
  if (pending_next < pending_count) return true;
  for (int waited = 0; waited < SEQUENCE_GAP_MS; waited += WAIT_STEP_MS) {
    if (KZCOMMKEYPRESSED()) return true;
    if (!KZCOMMISCARRIER()) return false;
    delay(WAIT_STEP_MS);
  }
  return KZCOMMKEYPRESSED() != 0;
}

int next_byte() { return pending_next < pending_count ? pending[pending_next++] : KZCOMMGETCH(); }

// After an Escape: the key of the sequence that follows, or 27 with the bytes
// read after it kept for the next calls.
int decode_sequence() {
  char bytes[LONGEST] = {};
  std::size_t length = 0;
  while (length < LONGEST - 1 && next_byte_within_gap()) {
    bytes[length++] = static_cast<char>(next_byte());
    int key = 0;
    const int found = match(bytes, length, key);
    if (found == 1) return key;
    if (found == -1) break;
  }
  // The unread rest of the old pending bytes stays behind the new ones.
  std::uint8_t rest[LONGEST];
  const std::size_t rest_count = pending_count - pending_next;
  std::memcpy(rest, pending + pending_next, rest_count);
  for (std::size_t i = 0; i < length; ++i) pending[i] = static_cast<std::uint8_t>(bytes[i]);
  std::memcpy(pending + length, rest, rest_count);
  pending_count = length + rest_count;
  pending_next = 0;
  return ESCAPE;
}

}  // namespace

int CALLER_KEY_PENDING() { return pending_next < pending_count ? 1 : 0; }

void RESET_CALLER_KEYS() {
  KZCALLERKEYS = 0;
  pending_count = pending_next = 0;
}

int READ_CALLER_KEY() {
  const int byte = next_byte();
  // Chat shows what the caller types; sequences there stay characters.
  if (byte != ESCAPE || KZCALLERKEYS == 0 || CHAT != 0) return byte;
  return decode_sequence();
}
