#include "host/presenters/key_decoder.h"

#include <array>
#include <cstddef>

#include "host/files/cp437.h"
#include "host/files/utf8.h"

namespace host {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint16_t kEscapeWord = 0x011B;
constexpr std::uint16_t kEnterWord = 0x1C0D;
constexpr std::size_t kLongestSequence = 16;
// A VT340 lists fifteen attributes; a reply longer than this is dropped.
constexpr std::size_t kLongestReply = 64;

bool holds_reply(const std::string& held) { return held.size() >= 3 && held.compare(0, 3, "\x1b[?") == 0; }

// Scan codes of the US keyboard's keys, indexed by the character they type
// unshifted or shifted; 0 for characters without a key of their own.
constexpr std::array<std::uint8_t, 128> make_scan_codes() {
  std::array<std::uint8_t, 128> scan{};
  const auto row = [&scan](const char* keys, const char* shifted, std::uint8_t first) {
    for (std::uint8_t i = 0; keys[i] != 0; ++i) {
      scan[static_cast<unsigned char>(keys[i])] = static_cast<std::uint8_t>(first + i);
      scan[static_cast<unsigned char>(shifted[i])] = static_cast<std::uint8_t>(first + i);
    }
  };
  row("1234567890-=", "!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
  row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
  scan[' '] = 0x39;
  return scan;
}
constexpr std::array<std::uint8_t, 128> kScan = make_scan_codes();

constexpr std::uint16_t key_word(std::uint8_t scan, std::uint8_t character = 0) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}

// ESC + key as the terminal's Alt modifier: the BIOS reports Alt-letters with
// the letter's scan code and Alt-digits with codes of their own (0x78-0x83).
std::uint16_t alt_word(std::uint8_t byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) return key_word(kScan[byte]);
  if (byte >= '1' && byte <= '9') return key_word(static_cast<std::uint8_t>(0x78 + byte - '1'));
  if (byte == '0') return key_word(0x81);
  if (byte == '-') return key_word(0x82);
  if (byte == '=') return key_word(0x83);
  return 0;
}

// Keys sent as ESC [ n ~ (vt220, xterm, rxvt, the Linux console).
std::uint16_t tilde_word(int n) {
  switch (n) {
    case 1: case 7: return key_word(0x47);  // Home ("Find" on a vt220)
    case 2: return key_word(0x52);
    case 3: return key_word(0x53);
    case 4: case 8: return key_word(0x4F);  // End ("Select")
    case 5: return key_word(0x49);
    case 6: return key_word(0x51);
    case 11: case 12: case 13: case 14: case 15: return key_word(static_cast<std::uint8_t>(0x3B + n - 11));
    case 17: case 18: case 19: case 20: case 21: return key_word(static_cast<std::uint8_t>(0x40 + n - 17));
    default: return 0;  // F11 and F12 have no word in the standard BIOS functions
  }
}

// Keys sent as ESC [ X or ESC O X, without parameters.
std::uint16_t final_word(char intro, char final_byte) {
  switch (final_byte) {
    case 'A': return key_word(0x48);
    case 'B': return key_word(0x50);
    case 'C': return key_word(0x4D);
    case 'D': return key_word(0x4B);
    case 'H': return key_word(0x47);
    case 'F': return key_word(0x4F);
    default: break;
  }
  if (intro == 'O') {
    if (final_byte >= 'P' && final_byte <= 'S') return key_word(static_cast<std::uint8_t>(0x3B + final_byte - 'P'));
    if (final_byte == 'M') return kEnterWord;  // keypad Enter in application mode
  }
  if (intro == '[' && final_byte == 'Z') return key_word(0x0F);  // Shift-Tab
  return 0;
}

bool is_parameter_byte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_final_byte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

std::uint16_t bios_word_for_byte(std::uint8_t byte) {
  switch (byte) {
    case 0x00: return key_word(0x03);  // Ctrl-2
    case 0x08: case 0x7F: return key_word(0x0E, 0x08);
    case 0x09: return key_word(0x0F, 0x09);
    case 0x0A: case 0x0D: return kEnterWord;
    case kEsc: return kEscapeWord;
    case 0x1C: return key_word(0x2B, 0x1C);
    case 0x1D: return key_word(0x1B, 0x1D);
    case 0x1E: return key_word(0x07, 0x1E);
    case 0x1F: return key_word(0x0C, 0x1F);
    default: break;
  }
  if (byte < 0x20) return key_word(kScan['a' + byte - 1], byte);
  if (byte < 0x80) return key_word(kScan[byte], byte);
  return 0;
}

void KeyDecoder::feed(std::string_view bytes, std::uint64_t now_us) {
  for (char c : bytes) feed(static_cast<std::uint8_t>(c), now_us);
}

void KeyDecoder::feed(std::uint8_t byte, std::uint64_t now_us) {
  expire(now_us);
  if (held_.empty()) {
    held_since_us_ = now_us;
    start(byte);
    return;
  }
  held_since_us_ = now_us;
  last_was_cr_ = false;
  if (held_[0] != static_cast<char>(kEsc)) {
    continue_utf8(byte);
  } else {
    continue_escape(byte);
  }
}

void KeyDecoder::expire(std::uint64_t now_us) {
  const std::uint64_t timeout = holds_reply(held_) ? kReplyTimeoutUs : kEscapeTimeoutUs;
  if (!held_.empty() && now_us - held_since_us_ >= timeout) resolve_held();
}

void KeyDecoder::flush() {
  if (!held_.empty()) resolve_held();
}

std::vector<std::uint16_t> KeyDecoder::take() {
  std::vector<std::uint16_t> out;
  out.swap(words_);
  return out;
}

std::string KeyDecoder::take_device_attributes() {
  std::string out;
  out.swap(device_attributes_);
  return out;
}

void KeyDecoder::resolve_held() {
  if (held_.size() == 1 && held_[0] == static_cast<char>(kEsc)) emit(kEscapeWord);
  held_.clear();
  discarding_ = false;
}

void KeyDecoder::start(std::uint8_t byte) {
  // A terminal in raw mode sends CR for Enter; a pipe or file sends LF or
  // CR LF. Each is one Enter.
  const bool after_cr = last_was_cr_;
  last_was_cr_ = byte == 0x0D;
  if (byte == 0x0A && after_cr) return;
  if (byte == kEsc) {
    held_.assign(1, static_cast<char>(byte));
    return;
  }
  if (byte >= 0x80) {
    // Only the start of a character is kept; any other such byte is no key.
    if (utf8_decode(&byte, 1).status == Utf8Char::truncated) held_.assign(1, static_cast<char>(byte));
    return;
  }
  emit(bios_word_for_byte(byte));
}

void KeyDecoder::continue_utf8(std::uint8_t byte) {
  held_.push_back(static_cast<char>(byte));
  const Utf8Char c = utf8_decode(reinterpret_cast<const std::uint8_t*>(held_.data()), held_.size());
  if (c.status == Utf8Char::truncated) return;
  held_.clear();
  if (c.status == Utf8Char::invalid) {
    start(byte);  // the character is dropped; the byte that broke it is a key of its own, or not
    return;
  }
  const int cp437 = unicode_to_cp437(c.code);
  if (cp437 > 0) emit(key_word(0, static_cast<std::uint8_t>(cp437)));
}

void KeyDecoder::continue_escape(std::uint8_t byte) {
  if (held_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      held_.push_back(static_cast<char>(byte));
      return;
    }
    held_.clear();
    if (byte == kEsc) {  // Escape pressed twice, or Escape before a sequence
      emit(kEscapeWord);
      held_.assign(1, static_cast<char>(byte));
      return;
    }
    if (const std::uint16_t alt = alt_word(byte)) emit(alt);
    return;
  }
  if (held_ == "\x1b[" && byte == '[' && !discarding_) {  // Linux console F1-F5: ESC [ [ A..E
    held_.push_back(static_cast<char>(byte));
    return;
  }
  if (held_ == "\x1b[[") {
    held_.clear();
    if (byte >= 'A' && byte <= 'E') emit(key_word(static_cast<std::uint8_t>(0x3B + byte - 'A')));
    return;
  }
  if (is_parameter_byte(byte)) {
    if (held_.size() >= (holds_reply(held_) ? kLongestReply : kLongestSequence)) discarding_ = true;
    if (!discarding_) held_.push_back(static_cast<char>(byte));
    return;
  }
  if (is_final_byte(byte)) {
    held_.push_back(static_cast<char>(byte));
    finish_sequence();
    return;
  }
  // A byte that cannot be part of a sequence ends it unrecognised and is a
  // key of its own.
  resolve_held();
  start(byte);
}

void KeyDecoder::finish_sequence() {
  const bool discarded = discarding_;
  const std::string sequence = held_;
  held_.clear();
  discarding_ = false;
  if (discarded) return;

  const char intro = sequence[1];
  const char final_byte = sequence.back();
  const std::string_view parameters(sequence.data() + 2, sequence.size() - 3);
  if (intro == '[' && final_byte == 'c' && parameters.starts_with('?')) {
    device_attributes_ = sequence;
    return;
  }
  std::uint16_t word = 0;
  if (parameters.empty()) {
    word = final_word(intro, final_byte);
  } else if (intro == '[' && final_byte == '~' && parameters.size() <= 2 &&
             parameters.find_first_not_of("0123456789") == std::string_view::npos) {
    int n = 0;
    for (char digit : parameters) n = n * 10 + (digit - '0');
    word = tilde_word(n);
  }
  if (word != 0) emit(word);
}

}  // namespace host
