// State shared by the graphics library's files: the frame buffer, the
// settings the BGI calls change, and the pixel writers every figure uses.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics.h"

namespace pc::gfx {

// The frame buffer's home until a scroll moves it into the ring of
// graphics_scroll.cpp, and when no ring can be had.
extern std::uint8_t flat_pixels[EGA_HEIGHT][EGA_WIDTH];

struct State {
  // The screen's rows, contiguous; a scroll may move them, so a pointer into
  // them is not kept across a call that may scroll.
  std::uint8_t (*pixels)[EGA_WIDTH] = flat_pixels;
  // EGA_DEFAULT_PALETTE, spelled out so that the state needs no start-up code.
  std::uint8_t palette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  std::uint64_t serial = 1;
  EgaRect changed;

  int result = grOk;
  bool active = false;
  int mode_before = 3;

  viewporttype view{0, 0, EGA_WIDTH - 1, EGA_HEIGHT - 1, 1};
  int cp_x = 0, cp_y = 0;
  int color = 15, bkcolor = 0;

  int line_style = SOLID_LINE;
  std::uint16_t line_pattern = 0xFFFF;
  unsigned user_line_pattern = 0xFFFF;
  int thickness = NORM_WIDTH;
  int write_mode = COPY_PUT;  // of line, lineto, linerel, rectangle and drawpoly

  int fill_style = SOLID_FILL;
  int fill_color = 15;
  std::uint8_t fill_pattern[8] = {};
  std::uint8_t user_fill_pattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  int font = DEFAULT_FONT, direction = HORIZ_DIR, charsize = 1;
  int justify_h = LEFT_TEXT, justify_v = TOP_TEXT;
};

// One screen per process, initialised before any code runs: every pixel
// writer reaches it without a call or a guard.
extern State the_state;
inline State& state() { return the_state; }

// Clip rectangle in screen coordinates: the viewport when clipping is on,
// else the screen.
struct Clip {
  int left, top, right, bottom;
};
inline Clip clip_rect() {
  const State& s = state();
  if (s.view.clip) return {s.view.left, s.view.top, s.view.right, s.view.bottom};
  return {0, 0, EGA_WIDTH - 1, EGA_HEIGHT - 1};
}

// Records a changed screen rectangle (clipped to the screen) for displays;
// inline, as every figure ends with one.
inline void touch(int left, int top, int right, int bottom) {
  State& s = state();
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, EGA_WIDTH - 1);
  bottom = std::min(bottom, EGA_HEIGHT - 1);
  if (right < left || bottom < top) return;
  ++s.serial;
  if (s.changed.empty()) {
    s.changed = {left, top, right, bottom};
    return;
  }
  s.changed.left = std::min(s.changed.left, left);
  s.changed.top = std::min(s.changed.top, top);
  s.changed.right = std::max(s.changed.right, right);
  s.changed.bottom = std::max(s.changed.bottom, bottom);
}

// One pixel at screen coordinates, clipped.
inline void plot_screen(const Clip& c, int x, int y, std::uint8_t color) {
  if (x < c.left || x > c.right || y < c.top || y > c.bottom) return;
  state().pixels[y][x] = color;
}

// Fills screen row y from x0 to x1 (inclusive, clipped) with the current fill.
void fill_span(const Clip& c, int y, int x0, int x1);

// Bounding box of what a figure drew, in screen coordinates, for touch().
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
  void add(int x, int y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  void commit(int margin) const { touch(left - margin, top - margin, right + margin, bottom + margin); }
};

// Each pixel of the Bresenham line from (x1, y1) to (x2, y2), both
// inclusive, in order: f(x, y, index). The pixels depend only on the
// difference of the ends, so a line moved by whole pixels moves its pixels.
template <class F>
void for_each_line_pixel(int x1, int y1, int x2, int y2, F f) {
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (int i = 0;; ++i) {
    f(x1, y1, i);
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Pixel of an outline with the current thickness (3 draws a plus shape).
inline void plot_thick(const Clip& c, int x, int y, std::uint8_t color, int thickness) {
  plot_screen(c, x, y, color);
  if (thickness != THICK_WIDTH) return;
  plot_screen(c, x - 1, y, color);
  plot_screen(c, x + 1, y, color);
  plot_screen(c, x, y - 1, color);
  plot_screen(c, x, y + 1, color);
}

inline double normalize_angle(double a) {
  a = std::fmod(a, 360.0);
  return a < 0 ? a + 360.0 : a;
}

// The angular range of an arc as BGI takes it: counter-clockwise from
// stangle to endangle, past 360 when endangle is smaller.
struct AngleRange {
  double start, end;
  bool full;
  bool contains(double a) const {
    if (full) return true;
    return (a >= start && a <= end) || (a + 360.0 >= start && a + 360.0 <= end);
  }
};

inline AngleRange angle_range(int stangle, int endangle) {
  AngleRange r{normalize_angle(stangle), normalize_angle(endangle), false};
  if (endangle - stangle >= 360 || stangle - endangle >= 360) r.full = true;
  if (r.end < r.start) r.end += 360.0;
  if (r.end == r.start && endangle != stangle) r.full = true;
  return r;
}

// Parametric angle of an ellipse point, y up, in degrees 0-360: the test
// of which points an arc takes.
inline double point_angle(int dx, int dy, int rx, int ry) {
  double a = std::atan2(-static_cast<double>(dy) * rx, static_cast<double>(dx) * ry) * 180.0 / M_PI;
  return a < 0 ? a + 360.0 : a;
}

// Calls f(dx, dy) once for every pixel of the ellipse outline centred on 0.
template <class F>
void for_each_ellipse_point(int rx, int ry, F f) {
  if (rx <= 0 || ry <= 0) {
    if (rx <= 0 && ry <= 0) {
      f(0, 0);
    } else if (rx <= 0) {
      for (int y = -ry; y <= ry; ++y) f(0, y);
    } else {
      for (int x = -rx; x <= rx; ++x) f(x, 0);
    }
    return;
  }
  auto quad = [&f](int x, int y) {
    f(x, y);
    if (x != 0) f(-x, y);
    if (y != 0) f(x, -y);
    if (x != 0 && y != 0) f(-x, -y);
  };
  // Midpoint ellipse, two regions, in 64-bit to stay exact for large radii.
  const long long a2 = static_cast<long long>(rx) * rx, b2 = static_cast<long long>(ry) * ry;
  long long x = 0, y = ry;
  long long px = 0, py = 2 * a2 * y;
  long long p = b2 - a2 * ry + a2 / 4;
  while (px < py) {
    quad(static_cast<int>(x), static_cast<int>(y));
    ++x;
    px += 2 * b2;
    if (p < 0) {
      p += b2 + px;
    } else {
      --y;
      py -= 2 * a2;
      p += b2 + px - py;
    }
  }
  p = static_cast<long long>(b2 * (x * 2 + 1) * (x * 2 + 1) / 4 + a2 * (y - 1) * (y - 1) - a2 * b2);
  while (y >= 0) {
    quad(static_cast<int>(x), static_cast<int>(y));
    --y;
    py -= 2 * a2;
    if (p > 0) {
      p += a2 - py;
    } else {
      ++x;
      px += 2 * b2;
      p += a2 - py + px;
    }
  }
}

// Bresenham from (x1, y1) to (x2, y2), both inclusive, in screen
// coordinates, clipped; the pattern's bit 15 is the first pixel.
void raw_line(const Clip& c, int x1, int y1, int x2, int y2, std::uint16_t pattern, std::uint8_t color);

// A straight line in viewport coordinates with the current line style and
// thickness; `pattern` false draws it solid.
void draw_line(int x1, int y1, int x2, int y2, bool pattern, int thickness);

}  // namespace pc::gfx
