// Text of the graphics library: font 0 is the 8 x 8 bitmap font magnified
// by whole pixels, fonts 1-10 are stroked and scaled by charsize / 3 (size 3
// draws them at their design size, a capital 21 pixels high or so).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics.h"
#include "platform/graphics_fonts.h"
#include "platform/graphics_state.h"

namespace pc::gfx {
namespace {

double stroke_scale(const State& s) { return s.charsize / 3.0; }

// n / 3 rounded half away from zero, as lround rounds the scaled glyph
// coordinate n * (1 / 3.0): a third is never a half, and the double's error
// is far below the sixth that separates the two, so both give the same
// integer.
inline int thirds_rounded(long n) { return static_cast<int>(n >= 0 ? (n + 1) / 3 : -((1 - n) / 3)); }

const StrokeGlyph* stroke_glyph(const StrokeFont& font, unsigned char c) {
  if (c < STROKE_FIRST || c >= STROKE_FIRST + STROKE_COUNT) return nullptr;
  return &font.glyphs[c - STROKE_FIRST];
}

int text_width(const State& s, const char* text) {
  if (s.font == DEFAULT_FONT) return static_cast<int>(std::strlen(text)) * 8 * s.charsize;
  const StrokeFont& font = STROKE_FONTS[s.font - 1];
  int units = 0;
  for (const char* p = text; *p; ++p)
    if (const StrokeGlyph* g = stroke_glyph(font, static_cast<unsigned char>(*p))) units += g->right - g->left;
  return static_cast<int>(std::lround(units * stroke_scale(s)));
}

int text_height(const State& s) {
  if (s.font == DEFAULT_FONT) return 8 * s.charsize;
  const StrokeFont& font = STROKE_FONTS[s.font - 1];
  return static_cast<int>(std::lround((font.baseline - font.cap_top) * stroke_scale(s)));
}

// Maps a point of the text box (u along the text, v down from its top) to
// viewport coordinates: horizontal text as it is, vertical text turned a
// quarter counter-clockwise so that it reads upwards from (ox, oy).
struct Placement {
  int ox, oy;
  bool vertical;
  void map(int u, int v, int& x, int& y) const {
    if (vertical) {
      x = ox + v;
      y = oy - u;
    } else {
      x = ox + u;
      y = oy + v;
    }
  }
};

// A size-1 horizontal glyph that lies wholly inside the clip: each row is
// one 8-byte read, blend and write.
void draw_glyph_by_rows(const std::uint8_t* glyph, int x, int y, std::uint8_t color) {
  const std::uint64_t ink = 0x0101010101010101ULL * color;
  std::uint8_t* out = &state().pixels[y][x];
  for (int gy = 0; gy < 8; ++gy, out += EGA_WIDTH) {
    const std::uint64_t mask = EGA_BIT_MASKS.of[glyph[gy]];
    std::uint64_t row;
    std::memcpy(&row, out, 8);
    row = (row & ~mask) | (ink & mask);
    std::memcpy(out, &row, 8);
  }
}

// For each magnification n (2-10) and glyph row, the row's 8n pixels as n
// bytes of one-bit pixels (bit 7 the leftmost), worked out when n is first
// drawn.
struct MagnifiedRows {
  bool built[11] = {};
  std::uint8_t bytes[11][256][10] = {};
  const std::uint8_t* of(int n, std::uint8_t bits) {
    if (!built[n]) {
      for (int row = 0; row < 256; ++row)
        for (int x = 0; x < 8 * n; ++x)
          if (row & (0x80 >> (x / n))) bytes[n][row][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      built[n] = true;
    }
    return bytes[n][bits];
  }
};
MagnifiedRows magnified_rows;

// A horizontal glyph magnified n times that lies wholly inside the clip:
// each glyph row is n rows of 8n pixels, blended eight at a time.
void draw_magnified_glyph(const std::uint8_t* glyph, int n, int x, int y, std::uint8_t color) {
  const std::uint64_t ink = 0x0101010101010101ULL * color;
  for (int gy = 0; gy < 8; ++gy) {
    if (!glyph[gy]) continue;
    const std::uint8_t* bytes = magnified_rows.of(n, glyph[gy]);
    std::uint8_t* top = &state().pixels[y + gy * n][x];
    for (int i = 0; i < n; ++i) {
      const std::uint64_t mask = EGA_BIT_MASKS.of[bytes[i]];
      if (!mask) continue;
      for (int by = 0; by < n; ++by) {
        std::uint8_t* out = top + by * EGA_WIDTH + 8 * i;
        std::uint64_t row;
        std::memcpy(&row, out, 8);
        row = (row & ~mask) | (ink & mask);
        std::memcpy(out, &row, 8);
      }
    }
  }
}

void draw_bitmap_text(const State& s, const Placement& at, const char* text) {
  const Clip c = clip_rect();
  const int n = s.charsize;
  const auto color = static_cast<std::uint8_t>(s.color);
  int u0 = 0;
  for (const char* p = text; *p; ++p, u0 += 8 * n) {
    const std::uint8_t* glyph = FONT8X8[static_cast<unsigned char>(*p)];
    if (!at.vertical) {
      const int x = s.view.left + at.ox + u0, y = s.view.top + at.oy, last = 8 * n - 1;
      if (x > c.right || x + last < c.left || y > c.bottom || y + last < c.top) continue;
      if (x >= c.left && x + last <= c.right && y >= c.top && y + last <= c.bottom) {
        if (n == 1)
          draw_glyph_by_rows(glyph, x, y, color);
        else
          draw_magnified_glyph(glyph, n, x, y, color);
        continue;
      }
    }
    for (int gy = 0; gy < 8; ++gy) {
      for (int gx = 0; gx < 8; ++gx) {
        if (!(glyph[gy] & (0x80 >> gx))) continue;
        for (int by = 0; by < n; ++by)
          for (int bx = 0; bx < n; ++bx) {
            int x, y;
            at.map(u0 + gx * n + bx, gy * n + by, x, y);
            plot_screen(c, s.view.left + x, s.view.top + y, color);
          }
      }
    }
  }
}

// A stroked glyph as the pixels its strokes cover, relative to the glyph's
// place, and their box (the box of the strokes' ends).
struct GlyphPixels {
  bool built = false;
  int left = 0, top = 0, right = -1, bottom = -1;
  std::uint32_t first = 0, count = 0;  // in GlyphBlock::xy
};

// A pixel's place relative to the glyph's, and the same as a distance in
// the frame buffer, for the glyphs drawn without a clip test.
struct Offset {
  std::int16_t x, y;
  std::int32_t at;
};

// The glyphs of one font at one size and direction, for one phase of the
// pen (its position in thirds of a pixel, modulo 3). Rounding a glyph's
// coordinates to the nearest pixel commutes with moving them by whole
// pixels, and so do the strokes' pixels: a glyph is worked out once, and
// each later drawing is one store per pixel.
struct GlyphBlock {
  GlyphPixels glyphs[STROKE_COUNT];
  std::vector<Offset> xy;
};

// Fonts, sizes, directions and phases are few, but a caller can ask for all
// of them: past a megabyte the cache starts again.
constexpr std::size_t CACHE_BOUND = 1 << 20;
std::unique_ptr<GlyphBlock> glyph_blocks[10][10][2][3];
std::size_t cached_bytes = 0;

void forget_glyph_pixels() {
  for (auto& by_size : glyph_blocks)
    for (auto& by_direction : by_size)
      for (auto& by_phase : by_direction)
        for (auto& block : by_phase) block.reset();
  cached_bytes = 0;
}

const GlyphPixels& glyph_pixels(GlyphBlock& block, const StrokeFont& font, const StrokeGlyph& g, long size,
                                bool vertical, long phase) {
  GlyphPixels& gp = block.glyphs[&g - font.glyphs];
  if (gp.built) return gp;
  gp.built = true;
  gp.first = static_cast<std::uint32_t>(block.xy.size());
  const std::size_t capacity = block.xy.capacity();
  const Placement at{0, 0, vertical};
  bool down = false;
  int px = 0, py = 0;
  Box box;
  for (int i = 0; i < g.count; ++i) {
    const int vx = font.vertices[2 * (g.first + i)], vy = font.vertices[2 * (g.first + i) + 1];
    if (vx == PEN_UP) {
      down = false;
      continue;
    }
    int x, y;
    at.map(thirds_rounded(phase + (vx - g.left) * size), thirds_rounded((vy - font.cap_top) * size), x, y);
    if (down) {
      for_each_line_pixel(px, py, x, y, [&](int a, int b, int) {
        block.xy.push_back({static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), b * EGA_WIDTH + a});
      });
      box.add(px, py);
      box.add(x, y);
    }
    px = x;
    py = y;
    down = true;
  }
  // Strokes meet at their ends: each pixel is stored once, row by row.
  const auto first = block.xy.begin() + gp.first;
  std::sort(first, block.xy.end(), [](Offset a, Offset b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  block.xy.erase(std::unique(first, block.xy.end(), [](Offset a, Offset b) { return a.x == b.x && a.y == b.y; }),
                 block.xy.end());
  gp.count = static_cast<std::uint32_t>(block.xy.size()) - gp.first;
  cached_bytes += (block.xy.capacity() - capacity) * sizeof(Offset);
  if (gp.count) gp = {true, box.left, box.top, box.right, box.bottom, gp.first, gp.count};
  return gp;
}

void draw_stroked_text(const State& s, const Placement& at, const char* text) {
  if (cached_bytes > CACHE_BOUND) forget_glyph_pixels();
  const StrokeFont& font = STROKE_FONTS[s.font - 1];
  // Positions in thirds of a pixel: size / 3 pixels per font unit.
  const long size = s.charsize;
  long pen = 0;
  // Strokes are solid lines of one pixel; the clip and the colour hold for
  // the whole text, and what was drawn is touched once.
  const Clip c = clip_rect();
  const auto color = static_cast<std::uint8_t>(s.color);
  std::uint8_t* pixels = &state().pixels[0][0];
  Box changed;
  for (const char* p = text; *p; ++p) {
    const StrokeGlyph* g = stroke_glyph(font, static_cast<unsigned char>(*p));
    if (!g) continue;
    const long whole = pen >= 0 ? pen / 3 : -((2 - pen) / 3), phase = pen - 3 * whole;
    auto& block = glyph_blocks[s.font - 1][size - 1][at.vertical][phase];
    if (!block) {
      block = std::make_unique<GlyphBlock>();
      cached_bytes += sizeof(GlyphBlock);
    }
    const GlyphPixels& gp = glyph_pixels(*block, font, *g, size, at.vertical, phase);
    pen += (g->right - g->left) * size;
    if (!gp.count) continue;
    const int tx = s.view.left + at.ox + (at.vertical ? 0 : static_cast<int>(whole));
    const int ty = s.view.top + at.oy - (at.vertical ? static_cast<int>(whole) : 0);
    const Offset* xy = block->xy.data() + gp.first;
    if (tx + gp.left >= c.left && tx + gp.right <= c.right && ty + gp.top >= c.top && ty + gp.bottom <= c.bottom) {
      const long origin = static_cast<long>(ty) * EGA_WIDTH + tx;
      // Four stores to a turn of the loop: a glyph is tens of pixels.
      std::uint32_t i = 0;
      for (; i + 4 <= gp.count; i += 4, xy += 4) {
        pixels[origin + xy[0].at] = color;
        pixels[origin + xy[1].at] = color;
        pixels[origin + xy[2].at] = color;
        pixels[origin + xy[3].at] = color;
      }
      for (; i < gp.count; ++i, ++xy) pixels[origin + xy->at] = color;
    } else {
      for (std::uint32_t i = 0; i < gp.count; ++i, ++xy) plot_screen(c, tx + xy->x, ty + xy->y, color);
    }
    changed.add(tx + gp.left, ty + gp.top);
    changed.add(tx + gp.right, ty + gp.bottom);
  }
  changed.commit(0);
}

}  // namespace
}  // namespace pc::gfx

using pc::gfx::state;

void settextstyle(int font, int direction, int charsize) {
  pc::gfx::State& s = state();
  if (font < DEFAULT_FONT || font > BOLD_FONT) {
    s.result = grInvalidFontNum;
    return;
  }
  s.font = font;
  s.direction = direction == VERT_DIR ? VERT_DIR : HORIZ_DIR;
  s.charsize = charsize < 1 ? 1 : charsize > 10 ? 10 : charsize;
}

void settextjustify(int horiz, int vert) {
  pc::gfx::State& s = state();
  if (horiz < LEFT_TEXT || horiz > RIGHT_TEXT || vert < BOTTOM_TEXT || vert > TOP_TEXT) {
    s.result = grError;
    return;
  }
  s.justify_h = horiz;
  s.justify_v = vert;
}

int textwidth(const char* textstring) { return textstring ? pc::gfx::text_width(state(), textstring) : 0; }

int textheight(const char* textstring) { return textstring ? pc::gfx::text_height(state()) : 0; }

void outtextxy(int x, int y, const char* textstring) {
  if (!textstring || !*textstring) return;
  const pc::gfx::State& s = state();
  const int w = pc::gfx::text_width(s, textstring), h = pc::gfx::text_height(s);
  // The text box is w along the text and h across it; justification places
  // it around (x, y).
  pc::gfx::Placement at{x, y, s.direction == VERT_DIR};
  if (!at.vertical) {
    at.ox = x - (s.justify_h == CENTER_TEXT ? w / 2 : s.justify_h == RIGHT_TEXT ? w : 0);
    at.oy = y - (s.justify_v == CENTER_TEXT ? h / 2 : s.justify_v == BOTTOM_TEXT ? h : 0);
  } else {
    at.ox = x - (s.justify_h == CENTER_TEXT ? h / 2 : s.justify_h == RIGHT_TEXT ? h : 0);
    at.oy = y + (s.justify_v == CENTER_TEXT ? w / 2 : s.justify_v == TOP_TEXT ? w - 1 : 0);
  }
  if (s.font == DEFAULT_FONT)
    pc::gfx::draw_bitmap_text(s, at, textstring);
  else
    pc::gfx::draw_stroked_text(s, at, textstring);
  // Stroked glyphs reach above the capitals and below the baseline.
  int x0, y0, x1, y1;
  at.map(-1, -h, x0, y0);
  at.map(w + 1, 2 * h, x1, y1);
  pc::gfx::touch(s.view.left + std::min(x0, x1) - 1, s.view.top + std::min(y0, y1) - 1,
                 s.view.left + std::max(x0, x1) + 1, s.view.top + std::max(y0, y1) + 1);
}

void outtext(const char* textstring) {
  if (!textstring) return;
  pc::gfx::State& s = state();
  outtextxy(s.cp_x, s.cp_y, textstring);
  // As in BGI, only horizontal left-justified text moves the position.
  if (s.direction == HORIZ_DIR && s.justify_h == LEFT_TEXT) s.cp_x += pc::gfx::text_width(s, textstring);
}
