#include "host/screen_image.h"

#include <array>
#include <optional>

#include "host/psf_font.h"
#include "platform/graphics.h"

namespace host {

namespace {

// Loaded once; the console font stays installed while the program runs.
const std::vector<std::uint8_t>* text_font() {
  static std::optional<std::vector<std::uint8_t>> glyphs = []() -> std::optional<std::vector<std::uint8_t>> {
    auto font = load_psf(console_font_path("Uni2-VGA16.psf.gz"));
    if (!font || font->height != 16) return std::nullopt;
    // The 16-row font lacks a few code page 437 pictures (the heart, the
    // smileys, the dark shade); the 14-row one has them.
    auto fill = load_psf(console_font_path("Uni2-VGA14.psf.gz"));
    return cp437_glyphs(*font, nullptr, fill ? &*fill : nullptr);
  }();
  return glyphs ? &*glyphs : nullptr;
}

}  // namespace

std::uint32_t text_rgb(int color) { return pc::ega_rgb(pc::EGA_DEFAULT_PALETTE[color & 15]); }

bool render_text_screen(const std::uint8_t* cells, bool blink, std::uint32_t* out) {
  const std::vector<std::uint8_t>* font = text_font();
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      std::uint8_t ch = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
      std::uint32_t fg = text_rgb(attr & 15), bg = text_rgb(blink ? (attr >> 4) & 7 : attr >> 4);
      for (int y = 0; y < 16; ++y) {
        std::uint8_t bits = font ? (*font)[ch * 16 + y] : 0;
        std::uint32_t* p = out + (row * 16 + y) * TEXT_PIXELS_WIDTH + col * 8;
        for (int x = 0; x < 8; ++x) p[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
  return font != nullptr;
}

void render_ega_rect(int left, int top, int right, int bottom, std::uint32_t* out) {
  pc::EgaScreen screen = pc::ega_screen();
  std::array<std::uint32_t, 16> rgb;
  for (int i = 0; i < 16; ++i) rgb[i] = pc::ega_rgb(screen.palette[i]);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) out[y * pc::EGA_WIDTH + x] = rgb[screen.pixels[y * pc::EGA_WIDTH + x] & 15];
}

}  // namespace host
