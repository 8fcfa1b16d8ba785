// UTF-8 both ways, for everything in host/ that reads or writes it: what a
// caller or the sysop types, the session recording, font files' tables.
// Well formed is RFC 3629's: the shortest form, no surrogate halves, nothing
// beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

struct Utf8Char {
  enum Status { ok, invalid, truncated };
  Status status;
  char32_t code;  // when ok
  // ok: the character's bytes. invalid: the bytes given up, at least one;
  // the byte after them was not part of the character (it may start the
  // next). truncated: every byte there was, a character's well-formed start.
  std::size_t length;
};

// The character at the start of `size` (at least 1) bytes.
constexpr Utf8Char utf8_decode(const std::uint8_t* bytes, std::size_t size) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {Utf8Char::ok, lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  // The second byte's range is what rules out overlong forms, surrogates
  // and code points past U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Utf8Char::invalid, 0, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k == size) return {Utf8Char::truncated, 0, k};
    const std::uint8_t b = bytes[k];
    if (b < low || b > high) return {Utf8Char::invalid, 0, k};
    low = 0x80;
    high = 0xBF;
    code = code << 6 | (b & 0x3F);
  }
  return {Utf8Char::ok, code, length};
}

inline std::string utf8_encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace host
