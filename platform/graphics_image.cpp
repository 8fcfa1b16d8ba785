// Images of screen rectangles: imagesize, getimage, putimage.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/graphics.h"
#include "platform/graphics_state.h"

namespace {

constexpr unsigned HEADER = 4;
constexpr unsigned RESERVED = 2;
constexpr unsigned LARGEST_PIXEL_DATA = 65530;

// Each row holds four bit planes, intensity first, then red, green and
// blue, as Borland's library lays out its EGA images and RIPscrip icon
// files follow.
unsigned plane_bytes(int width) { return static_cast<unsigned>((width + 7) / 8); }

std::uint16_t word_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

using pc::gfx::state;

unsigned imagesize(int left, int top, int right, int bottom) {
  long width = std::abs(right - left) + 1L, height = std::abs(bottom - top) + 1L;
  long data = 4L * plane_bytes(static_cast<int>(width)) * height;
  if (data >= LARGEST_PIXEL_DATA) return 0xFFFF;
  return static_cast<unsigned>(HEADER + data + RESERVED);
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
  if (!bitmap) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (imagesize(left, top, right, bottom) == 0xFFFF) return;
  const pc::gfx::State& s = state();
  const int width = right - left + 1, height = bottom - top + 1;
  const unsigned bpl = plane_bytes(width);
  auto* out = static_cast<std::uint8_t*>(bitmap);
  out[0] = static_cast<std::uint8_t>(width - 1);
  out[1] = static_cast<std::uint8_t>((width - 1) >> 8);
  out[2] = static_cast<std::uint8_t>(height - 1);
  out[3] = static_cast<std::uint8_t>((height - 1) >> 8);
  std::uint8_t* p = out + HEADER;
  std::memset(p, 0, 4 * bpl * height + RESERVED);
  for (int row = 0; row < height; ++row, p += 4 * bpl) {
    int sy = s.view.top + top + row;
    if (sy < 0 || sy >= pc::EGA_HEIGHT) continue;  // off the screen reads as colour 0
    for (int col = 0; col < width; ++col) {
      int sx = s.view.left + left + col;
      if (sx < 0 || sx >= pc::EGA_WIDTH) continue;
      std::uint8_t color = s.pixels[sy][sx];
      std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (col & 7));
      for (unsigned plane = 0; plane < 4; ++plane)
        if (color & (8u >> plane)) p[plane * bpl + col / 8] |= mask;
    }
  }
}

void putimage(int left, int top, const void* bitmap, int op) {
  if (!bitmap) return;
  pc::gfx::State& s = state();
  const auto* in = static_cast<const std::uint8_t*>(bitmap);
  const int width = word_at(in) + 1, height = word_at(in + 2) + 1;
  const int sx0 = s.view.left + left, sy0 = s.view.top + top;
  if (sx0 < 0 || sx0 + width - 1 >= pc::EGA_WIDTH) return;
  const unsigned bpl = plane_bytes(width);
  const std::uint8_t* p = in + HEADER;
  int first = pc::EGA_HEIGHT, last = -1;
  for (int row = 0; row < height; ++row, p += 4 * bpl) {
    int sy = sy0 + row;
    if (sy < 0) continue;
    if (sy >= pc::EGA_HEIGHT) break;
    first = std::min(first, sy);
    last = sy;
    std::uint8_t* dst = &s.pixels[sy][sx0];
    for (int col = 0; col < width; ++col) {
      std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (col & 7));
      std::uint8_t color = 0;
      for (unsigned plane = 0; plane < 4; ++plane)
        if (p[plane * bpl + col / 8] & mask) color |= static_cast<std::uint8_t>(8u >> plane);
      switch (op) {
        case XOR_PUT: dst[col] ^= color; break;
        case OR_PUT: dst[col] |= color; break;
        case AND_PUT: dst[col] &= color; break;
        case NOT_PUT: dst[col] = static_cast<std::uint8_t>(~color & 15); break;
        default: dst[col] = color; break;
      }
    }
  }
  if (last >= 0) pc::gfx::touch(sx0, first, sx0 + width - 1, last);
}
