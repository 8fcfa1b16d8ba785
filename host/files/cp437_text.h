// Text from the host's world (UTF-8: file names, drop files, the
// environment) as code page 437 for the door.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// Printable code page 437 for UTF-8 text: a character the code page lacks,
// or one whose glyph sits on a control byte (the arrows on 0x18-0x1B, the
// house on 0x7F), becomes '?', so that no text turns into a command for the
// caller's terminal. False, with `cp437` untouched, for bytes that are not
// UTF-8: a truncated or overlong sequence, a surrogate, beyond U+10FFFF.
bool utf8_to_printable_cp437(const char* text, std::size_t size, std::string& cp437);

}  // namespace host
