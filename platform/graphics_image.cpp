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

constexpr std::uint64_t ONES = 0x0101010101010101ULL;

// Bit `bit` of each of eight pixels, gathered into one plane byte with the
// first pixel in bit 7: every partial product lands on its own bit, so no
// carry disturbs the top byte.
inline std::uint8_t plane_of(std::uint64_t pixels, unsigned bit) {
  return static_cast<std::uint8_t>((((pixels >> bit) & ONES) * 0x8040201008040201ULL) >> 56);
}

// Eight pixels from their four plane bytes, intensity first.
inline std::uint64_t pixels_of(const std::uint8_t* planes, unsigned bpl) {
  const auto spread = [](std::uint8_t bits) { return pc::EGA_BIT_MASKS.of[bits] & ONES; };
  return spread(planes[0]) << 3 | spread(planes[bpl]) << 2 | spread(planes[2 * bpl]) << 1 | spread(planes[3 * bpl]);
}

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
    const int sx0 = s.view.left + left;
    int col = 0;
    if (sx0 >= 0)  // eight pixels at a time while they are all on the screen
      for (; col + 7 < width && sx0 + col + 7 < pc::EGA_WIDTH; col += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, &s.pixels[sy][sx0 + col], 8);
        for (unsigned plane = 0; plane < 4; ++plane) p[plane * bpl + col / 8] = plane_of(eight, 3 - plane);
      }
    for (; col < width; ++col) {
      int sx = sx0 + col;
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
    int col = 0;
    for (; col + 7 < width; col += 8) {
      const std::uint64_t color = pixels_of(p + col / 8, bpl);
      std::uint64_t eight;
      std::memcpy(&eight, dst + col, 8);
      switch (op) {
        case XOR_PUT: eight ^= color; break;
        case OR_PUT: eight |= color; break;
        case AND_PUT: eight &= color; break;
        case NOT_PUT: eight = ~color & ONES * 15; break;
        default: eight = color; break;
      }
      std::memcpy(dst + col, &eight, 8);
    }
    for (; col < width; ++col) {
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
