// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The glyph a PC shows for the byte (control codes 1-31 and 127 are the
// PC's pictures: smileys, card suits, arrows; 0 is shown as a space).
char32_t cp437_to_unicode(std::uint8_t byte);
// The byte for a Unicode character, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t ch);
// UTF-8 encoding of the glyph.
std::string cp437_to_utf8(std::uint8_t byte);

}  // namespace host
