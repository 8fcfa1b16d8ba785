// The PC's bitmap fonts for code page 437, one byte per row with bit 7 the
// leftmost pixel, generated at build time from the installed console fonts
// (see tools/make_zynrip_font.cpp). Every code has its own glyph; only the
// blanks 0x00, 0x20 and 0xFF share one.
#pragma once

#include <cstdint>

namespace host {

extern const std::uint8_t CP437_FONT8[256][8];
extern const std::uint8_t CP437_FONT14[256][14];
extern const std::uint8_t CP437_FONT16[256][16];

}  // namespace host
