#include "host/screen_image.h"

#include <array>

#include "host/cp437_fonts.h"
#include "platform/graphics.h"

namespace host {

std::uint32_t text_rgb(int color) { return pc::ega_rgb(pc::EGA_DEFAULT_PALETTE[color & 15]); }

bool render_text_screen(const std::uint8_t* cells, bool blink, std::uint32_t* out) {
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      std::uint8_t ch = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
      std::uint32_t fg = text_rgb(attr & 15), bg = text_rgb(blink ? (attr >> 4) & 7 : attr >> 4);
      for (int y = 0; y < 16; ++y) {
        std::uint8_t bits = CP437_FONT16[ch][y];
        std::uint32_t* p = out + (row * 16 + y) * TEXT_PIXELS_WIDTH + col * 8;
        for (int x = 0; x < 8; ++x) p[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
  return true;
}

void render_ega_rect(int left, int top, int right, int bottom, std::uint32_t* out) {
  pc::EgaScreen screen = pc::ega_screen();
  std::array<std::uint32_t, 16> rgb;
  for (int i = 0; i < 16; ++i) rgb[i] = pc::ega_rgb(screen.palette[i]);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) out[y * pc::EGA_WIDTH + x] = rgb[screen.pixels[y * pc::EGA_WIDTH + x] & 15];
}

}  // namespace host
