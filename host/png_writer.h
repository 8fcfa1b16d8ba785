// PNG images of the sysop's screen.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The EGA graphics screen as it is now, 640 x 350, through its palette.
bool write_ega_png(const std::string& path);
// A text screen (4000 bytes of cells) as 640 x 400; `blink` as in
// render_text_screen().
bool write_text_png(const std::string& path, const std::uint8_t* cells, bool blink = true);
// Any RGB image (0xRRGGBB, row-major).
bool write_rgb_png(const std::string& path, const std::uint32_t* pixels, int width, int height);

}  // namespace host
