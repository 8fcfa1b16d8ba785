/*
 * Turns text cells and the EGA screen into pixels. Text is drawn first into packed colour numbers,
 * two pixels a byte, which are then either mapped through the palette to RGB or widened to
 * nine-pixel cells; the palette and the ink masks are tables built on first use. EGA pixels go
 * straight through the screen's current palette. ShownEgaScreen keeps a copy of the last frame,
 * and changes() compares against whatever the last shown() stored.
 */
#include "host/files/screen_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "host/files/cp437_fonts.h"
#include "platform/graphics.h"

namespace host {

std::uint32_t text_rgb(int color) { return pc::ega_rgb(pc::EGA_DEFAULT_PALETTE[color & 15]); }

const std::uint32_t* text_palette() {
  static const std::array<std::uint32_t, 16> palette = [] {
    std::array<std::uint32_t, 16> p{};
    for (int i = 0; i < 16; ++i) p[i] = text_rgb(i);
    return p;
  }();
  return palette.data();
}

namespace {

// Attribute 0x9F gives background 1 with blink on and 9 with it off.
std::uint8_t background(std::uint8_t attr, bool blink) { return blink ? (attr >> 4) & 7 : attr >> 4; }

// Per glyph row: each pixel's nibble set where the glyph has ink, in the
// packed layout's byte order.
const std::array<std::uint32_t, 256>& ink_masks() {
  static const std::array<std::uint32_t, 256> masks = [] {
    std::array<std::uint32_t, 256> m{};
    for (int bits = 0; bits < 256; ++bits) {
      std::uint8_t bytes[4];
      // Glyph row 0x81 becomes the bytes F0 00 00 0F: the leftmost and the rightmost pixel.
      // Filling bytes and copying them keeps this memory order on any byte order of the host.
      for (int k = 0; k < 4; ++k)
        bytes[k] = static_cast<std::uint8_t>(((bits & (0x80 >> (2 * k))) ? 0xF0 : 0) |
                                             ((bits & (0x40 >> (2 * k))) ? 0x0F : 0));
      std::memcpy(&m[bits], bytes, 4);
    }
    return m;
  }();
  return masks;
}

}  // namespace

void render_text_packed(const std::uint8_t* cells, int columns, int rows, bool blink, std::uint8_t* out) {
  const std::array<std::uint32_t, 256>& masks = ink_masks();
  const std::size_t stride = static_cast<std::size_t>(columns) * 4;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col) {
      const std::uint8_t* cell = cells + (static_cast<std::size_t>(row) * columns + col) * 2;
      // The multiplication repeats the colour in all eight nibbles, so colour 7 becomes 0x77777777
      // and one mask operation colours a whole glyph row.
      const std::uint32_t fg = (cell[1] & 15u) * 0x11111111u, bg = background(cell[1], blink) * 0x11111111u;
      const std::uint8_t* glyph = CP437_FONT16[cell[0]];
      std::uint8_t* p = out + static_cast<std::size_t>(row) * 16 * stride + static_cast<std::size_t>(col) * 4;
      for (int y = 0; y < 16; ++y, p += stride) {
        const std::uint32_t ink = masks[glyph[y]];
        const std::uint32_t pixels = (ink & fg) | (~ink & bg);
        std::memcpy(p, &pixels, 4);
      }
    }
  }
}

void widen_to_nine_pixels(const std::uint8_t* packed, const std::uint8_t* cells, int columns, int rows, bool blink,
                          std::uint8_t* out) {
  const std::size_t in_stride = static_cast<std::size_t>(columns) * 4;
  const std::size_t out_stride = static_cast<std::size_t>(columns) * 9;
  for (int y = 0; y < rows * 16; ++y) {
    const std::uint8_t* src = packed + y * in_stride;
    std::uint8_t* dst = out + y * out_stride;
    for (int col = 0; col < columns; ++col, dst += 9) {
      for (int k = 0; k < 4; ++k) {
        dst[2 * k] = src[col * 4 + k] >> 4;
        dst[2 * k + 1] = src[col * 4 + k] & 15;
      }
      const std::uint8_t* cell = cells + (static_cast<std::size_t>(y / 16) * columns + col) * 2;
      // dst[7] is the cell's eighth pixel, so the loop above has to run first.
      dst[8] = cell[0] >= 0xC0 && cell[0] <= 0xDF ? dst[7] : background(cell[1], blink);
    }
  }
}

bool render_text_screen(const std::uint8_t* cells, bool blink, std::uint32_t* out) {
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(TEXT_PIXELS_WIDTH / 2) * TEXT_PIXELS_HEIGHT);
  render_text_packed(cells, 80, 25, blink, packed.data());
  const std::uint32_t* palette = text_palette();
  for (std::size_t i = 0; i < packed.size(); ++i) {
    out[2 * i] = palette[packed[i] >> 4];
    out[2 * i + 1] = palette[packed[i] & 15];
  }
  return true;
}

void render_ega_rect(int left, int top, int right, int bottom, std::uint32_t* out) {
  pc::EgaScreen screen = pc::ega_screen();
  std::array<std::uint32_t, 16> rgb;
  for (int i = 0; i < 16; ++i) rgb[i] = pc::ega_rgb(screen.palette[i]);
  // Both edges are inclusive, and pixels land at their screen position, so `out` has to reach as
  // far as the rectangle does on a full screen.
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) out[y * pc::EGA_WIDTH + x] = rgb[screen.pixels[y * pc::EGA_WIDTH + x] & 15];
}

pc::EgaRect ShownEgaScreen::changes(const std::uint8_t* pixels, const std::uint8_t* palette) const {
  constexpr int W = pc::EGA_WIDTH, H = pc::EGA_HEIGHT;
  // The size differs before the first shown() and after forget(), which makes both report the
  // whole screen.
  if (pixels_.size() != std::size_t{W} * H || std::memcmp(palette, palette_, 16) != 0) return {0, 0, W - 1, H - 1};
  // Starts inside out, so the first differing row sets every edge; if none differs, right and
  // bottom stay -1 and the rectangle is empty.
  pc::EgaRect r{W, H, -1, -1};
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* now = pixels + y * W;
    const std::uint8_t* was = pixels_.data() + y * W;
    if (std::memcmp(now, was, W) == 0) continue;
    r.top = std::min(r.top, y);
    r.bottom = y;
    // The two scans need no bounds check: memcmp has just found a difference in this row, and they
    // stop there at the latest.
    int l = 0, right = W - 1;
    while (now[l] == was[l]) ++l;
    while (now[right] == was[right]) --right;
    r.left = std::min(r.left, l);
    r.right = std::max(r.right, right);
  }
  return r;
}

void ShownEgaScreen::shown(const std::uint8_t* pixels, const std::uint8_t* palette) {
  pixels_.assign(pixels, pixels + std::size_t{pc::EGA_WIDTH} * pc::EGA_HEIGHT);
  std::memcpy(palette_, palette, 16);
}

}  // namespace host
