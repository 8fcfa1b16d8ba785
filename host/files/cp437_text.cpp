#include "host/files/cp437_text.h"

#include <cstdint>

#include "host/files/cp437.h"
#include "host/files/utf8.h"

namespace host {

bool utf8_to_printable_cp437(const char* text, std::size_t size, std::string& cp437) {
  std::string out;
  out.reserve(size);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  for (std::size_t at = 0; at < size;) {
    const Utf8Char ch = utf8_decode(bytes + at, size - at);
    if (ch.status != Utf8Char::ok) return false;
    at += ch.length;
    const int byte = ch.code < 0x80 ? static_cast<int>(ch.code) : unicode_to_cp437(ch.code);
    out += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
  }
  cp437 = std::move(out);
  return true;
}

}  // namespace host
