// PNG images of the sysop's screen. Both screens have 16 colours, so they are
// written as 4-bit palette images: a sixth of the data of RGB, and quick.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

// The EGA graphics screen as it is now, 640 x 350, through its palette.
bool write_ega_png(const std::string& path);
// A text screen (4000 bytes of cells) as 640 x 400; `blink` as in
// render_text_screen().
bool write_text_png(const std::string& path, const std::uint8_t* cells, bool blink = true);
// An image of palette indices 0-15 (one byte each, row-major) with its 16
// colours (0xRRGGBB).
bool write_palette_png(const std::string& path, const std::uint8_t* indices, int width, int height,
                       const std::uint32_t* palette);
// The same from two pixels a byte, the left one in the high half, as
// render_text_packed() draws them.
bool write_packed_png(const std::string& path, const std::uint8_t* packed, int width, int height,
                      const std::uint32_t* palette);
// The same with the rows handed over one at a time, in order: `row(y)`
// returns row y's (width + 1) / 2 bytes, valid until the next call. A tall
// picture never has to be in memory whole.
bool write_packed_png_rows(const std::string& path, int width, int height, const std::uint32_t* palette,
                           const std::function<const std::uint8_t*(int y)>& row);
// One colour number a byte to two pixels a byte, for `width` pixels.
void pack_pixels(const std::uint8_t* indices, int width, std::uint8_t* packed);
// The same in memory: `width` x `height` colour numbers from rows `stride`
// bytes apart, as a PNG file's bytes ("" when libpng fails).
std::string palette_png(const std::uint8_t* indices, int stride, int width, int height, const std::uint32_t* palette);
// Any RGB image (0xRRGGBB, row-major).
bool write_rgb_png(const std::string& path, const std::uint32_t* pixels, int width, int height);

}  // namespace host
