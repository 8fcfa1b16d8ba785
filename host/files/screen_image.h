// What the sysop's screen looks like as RGB pixels: the EGA graphics screen
// through its palette, or the 80 x 25 text screen in 8 x 16 cells with the
// default VGA text colours. Shared by the SDL window and the PNG writer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics.h"

namespace host {

constexpr int TEXT_PIXELS_WIDTH = 640;
constexpr int TEXT_PIXELS_HEIGHT = 400;

// 0xRRGGBB of text colour 0-15.
std::uint32_t text_rgb(int color);
// The 16 text colours, in order.
const std::uint32_t* text_palette();

// Renders `columns` x `rows` cells (character, attribute) into 8 x 16 pixel
// cells of colour numbers 0-15, two pixels a byte (the left one in the high
// half): `columns` * 4 bytes a pixel row. `blink` as in render_text_screen().
void render_text_packed(const std::uint8_t* cells, int columns, int rows, bool blink, std::uint8_t* out);

// The same picture with 9-pixel cells, as a VGA shows text: the ninth column
// repeats the eighth for the line-drawing codes 0xC0-0xDF and is background
// otherwise. One colour number a byte, `columns` * 9 a pixel row.
void widen_to_nine_pixels(const std::uint8_t* packed, const std::uint8_t* cells, int columns, int rows, bool blink,
                          std::uint8_t* out);

// Renders 4000 bytes of cells into 640 x 400 pixels (row-major, 0xRRGGBB).
// With `blink` on, attribute bit 7 blinks and the image shows the visible
// phase: the character on a background of the low three bits. With `blink`
// off it selects a bright background (iCE colours). Always succeeds: the font
// is built in.
bool render_text_screen(const std::uint8_t* cells, bool blink, std::uint32_t* out);

// Renders the rectangle of the EGA screen into `out` (stride 640).
void render_ega_rect(int left, int top, int right, int bottom, std::uint32_t* out);

// The EGA screen as a display last showed it, for displays that send only
// what changed.
class ShownEgaScreen {
 public:
  // The rectangle of the screen (640 x 350 palette indices, 16 EGA colour
  // values) that differs from what was shown: all of it before anything was
  // or after a palette change; empty when nothing changed.
  pc::EgaRect changes(const std::uint8_t* pixels, const std::uint8_t* palette) const;
  // The screen is shown as it is now.
  void shown(const std::uint8_t* pixels, const std::uint8_t* palette);
  // Nothing is shown any more (the display was cleared).
  void forget() { pixels_.clear(); }

 private:
  std::vector<std::uint8_t> pixels_;
  std::uint8_t palette_[16] = {};
};

}  // namespace host
