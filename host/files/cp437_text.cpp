#include "host/files/cp437_text.h"

#include <cstdint>

#include "host/files/cp437.h"

namespace host {

namespace {

// One character from `p`, or false when what is there is not UTF-8.
bool decode(const unsigned char*& p, const unsigned char* end, char32_t& ch) {
  const unsigned char lead = *p++;
  if (lead < 0x80) {
    ch = lead;
    return true;
  }
  int continuation;
  char32_t smallest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1, smallest = 0x80, ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2, smallest = 0x800, ch = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3, smallest = 0x10000, ch = lead & 0x07;
  } else {
    return false;
  }
  for (; continuation > 0; --continuation) {
    if (p == end || (*p & 0xC0) != 0x80) return false;
    ch = ch << 6 | (*p++ & 0x3F);
  }
  return ch >= smallest && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
}

}  // namespace

bool utf8_to_printable_cp437(const char* text, std::size_t size, std::string& cp437) {
  std::string out;
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + size;
  while (p != end) {
    char32_t ch;
    if (!decode(p, end, ch)) return false;
    const int byte = ch < 0x80 ? static_cast<int>(ch) : unicode_to_cp437(ch);
    out += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
  }
  cp437 = std::move(out);
  return true;
}

}  // namespace host
