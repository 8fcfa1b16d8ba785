// Outlines and filled figures.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/graphics.h"
#include "platform/graphics_state.h"

namespace pc::gfx {
namespace {

constexpr std::uint16_t LINE_PATTERNS[4] = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};

constexpr std::uint8_t FILL_PATTERNS[12][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // ---
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // ///
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},  // /// thick
    {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},  // \\\ thick
    {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B},  // \\\ light
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // close dots
};

// Which points of an ellipse centred on 0 a partial range takes, exactly as
// range.contains(point_angle(dx, dy, rx, ry)) decides, without an atan2 a
// point. The point (dx * ry, -dy * rx) lies on the circle the ellipse is
// squashed from, at its parametric angle. A quarter of the circle wholly
// inside or outside the range is decided at once (off the axes a point's
// angle, in floating point too, is strictly inside its quarter). Elsewhere
// the sign of the point's integer cross product with each edge's
// direction, scaled by 2^20, tells its side of that edge's line wherever
// the product is larger than its rounding could make it: there the angle
// is far from both edges, and the float test agrees with the true angle.
// The few points closer to an edge's line take the float test itself,
// those on the axes from a table of its four answers (an atan2 on an axis
// does not depend on the distance).
class RangeSides {
 public:
  RangeSides(const AngleRange& range, int rx, int ry)
      : range_(range), rx_(rx), ry_(ry), wide_(range.end - range.start >= 180) {
    constexpr int MAX_RADIUS = 1 << 20;  // keeps every product below 2^62
    exact_ = rx > 0 && ry > 0 && rx <= MAX_RADIUS && ry <= MAX_RADIUS;
    if (!exact_) return;
    direction(range.start, sx_, sy_);
    direction(range.end, ex_, ey_);
    axis_[0] = float_test(1, 0);
    axis_[1] = float_test(0, -1);
    axis_[2] = float_test(-1, 0);
    axis_[3] = float_test(0, 1);
    for (int q = 0; q < 4; ++q) {
      // The open quarter (90q, 90q + 90), once more a turn later.
      const double from = 90.0 * q, to = from + 90;
      const bool in = (range.start <= from && range.end >= to) || range.end >= to + 360;
      const bool out = (range.end <= from || range.start >= to) && range.end <= from + 360;
      quarter_[q] = in ? INSIDE : out ? OUTSIDE : UNSURE;
    }
  }

  // The outline's test of one point.
  bool contains(int dx, int dy) const {
    if (!exact_ || (dx == 0 && dy == 0)) return float_test(dx, dy);
    if (dx == 0 || dy == 0) return on_axis(dx, dy);
    const Side quarter = quarter_[quarter_of(dx, dy)];
    if (quarter != UNSURE) return quarter == INSIDE;
    const long long x = static_cast<long long>(dx) * ry_, y = -static_cast<long long>(dy) * rx_;
    const Side side = side_of(sx_ * y - sy_ * x, ex_ * y - ey_ * x, std::llabs(x) + std::llabs(y));
    return side == UNSURE ? float_test(dx, dy) : side == INSIDE;
  }

  // Whether row dy can hold a pixel of the range: the centre's row always.
  bool row_may_hold(int dy) const {
    if (!exact_ || dy == 0) return true;
    const int left = dy < 0 ? 1 : 2, right = dy < 0 ? 0 : 3;
    return quarter_[left] != OUTSIDE || quarter_[right] != OUTSIDE || on_axis(0, dy);
  }

  // f(from, to) for each run of row dy's pixels from dx = lo to hi (within
  // the row's half width hw) that the range takes; the centre is always
  // taken.
  template <class F>
  void row_runs(int dy, int lo, int hi, int hw, F f) const {
    long long open = NONE;
    const auto take = [&](long long dx, bool inside) {
      if (inside && open == NONE) open = dx;
      if (!inside && open != NONE) {
        f(static_cast<int>(open), static_cast<int>(dx - 1));
        open = NONE;
      }
    };
    const auto pixel = [&](int dx) { return (dx == 0 && dy == 0) || (exact_ ? contains(dx, dy) : float_test(dx, dy)); };
    if (!exact_ || dy == 0) {
      for (int dx = lo; dx <= hi; ++dx) take(dx, pixel(dx));
    } else {
      // The row's left part, its pixel on the axis, its right part.
      if (lo < 0) quarter_runs(dy, lo, std::min(hi, -1), hw, dy < 0 ? 1 : 2, take);
      if (lo <= 0 && hi >= 0) take(0, on_axis(0, dy));
      if (hi > 0) quarter_runs(dy, std::max(lo, 1), hi, hw, dy < 0 ? 0 : 3, take);
    }
    if (open != NONE) f(static_cast<int>(open), hi);
  }

 private:
  enum Side { OUTSIDE, INSIDE, UNSURE };
  static constexpr long long NONE = -(1LL << 62);

  static long long floor_div(long long a, long long b) { return a / b - (a % b != 0 && a < 0); }
  static long long ceil_div(long long a, long long b) { return -floor_div(-a, b); }
  static void direction(double angle, long long& x, long long& y) {
    const double t = angle * M_PI / 180.0;
    x = std::llround(std::cos(t) * (1 << 20));
    y = std::llround(std::sin(t) * (1 << 20));
  }
  static int quarter_of(int dx, int dy) { return dy < 0 ? (dx > 0 ? 0 : 1) : (dx < 0 ? 2 : 3); }

  // take(dx, inside) for dx = lo .. hi of row dy, all in quarter q.
  template <class Take>
  void quarter_runs(int dy, long long lo, long long hi, int hw, int q, Take& take) const {
    if (quarter_[q] != UNSURE) {
      take(lo, quarter_[q] == INSIDE);
      return;
    }
    const long long y = -static_cast<long long>(dy) * rx_;
    // At least |x| + |y| for every point of the row. Along the row each
    // edge's product is linear in dx, so its side changes at most twice,
    // where the product passes the band's two ends.
    const long long band = static_cast<long long>(hw) * ry_ + std::llabs(y);
    // Each edge's product ux * y - uy * ry * dx = a - b * dx.
    const long long as = sx_ * y, bs = sy_ * ry_, ae = ex_ * y, be = ey_ * ry_;
    long long cuts[6] = {lo};
    int n = 1;
    const auto cut = [&](long long at) {
      if (at <= lo || at > hi) return;
      int i = n++;
      for (; cuts[i - 1] > at; --i) cuts[i] = cuts[i - 1];
      cuts[i] = at;
    };
    for (const auto& [a, b] : {std::pair{as, bs}, std::pair{ae, be}}) {
      // An edge whose side is the same at both ends is the same all along.
      const long long first = a - b * lo, last = a - b * hi;
      if ((first > band && last > band) || (first < -band && last < -band)) continue;
      if (b > 0) {
        cut(ceil_div(a - band, b));
        cut(floor_div(a + band, b) + 1);
      } else if (b < 0) {
        cut(ceil_div(-band - a, -b));
        cut(floor_div(band - a, -b) + 1);
      }
    }
    cuts[n++] = hi + 1;
    for (int i = 0; i + 1 < n; ++i) {
      const long long from = cuts[i], to = cuts[i + 1] - 1;
      if (from > to) continue;
      const Side side = side_of(as - bs * from, ae - be * from, band);
      if (side != UNSURE) {
        take(from, side == INSIDE);
        continue;
      }
      for (long long dx = from; dx <= to; ++dx) take(dx, float_test(static_cast<int>(dx), dy));
    }
  }

  // The side of a point (x, y), |x| + |y| <= band, from its products with
  // the start's and the end's directions. A product is within half of
  // |x| + |y| of the true one, so beyond the band its sign is the true
  // side, and the angle is at least 2^-21 radians from that edge: the float
  // test, out by far less, agrees. A range narrower than a half turn is
  // left of the start's line and right of the end's; a wider one is all
  // but what is right of the start's line and left of the end's.
  Side side_of(long long start, long long end, long long band) const {
    if (!wide_) {
      if (start < -band || end > band) return OUTSIDE;
      return start > band && end < -band ? INSIDE : UNSURE;
    }
    if (start > band || end < -band) return INSIDE;
    return start < -band && end > band ? OUTSIDE : UNSURE;
  }

  bool float_test(int dx, int dy) const { return range_.contains(point_angle(dx, dy, rx_, ry_)); }
  // A point on an axis, not the centre: 0, 90, 180 or 270 degrees.
  bool on_axis(int dx, int dy) const { return axis_[dy == 0 ? (dx > 0 ? 0 : 2) : (dy < 0 ? 1 : 3)]; }

  AngleRange range_;
  int rx_, ry_;
  bool wide_, exact_ = false;
  long long sx_ = 0, sy_ = 0, ex_ = 0, ey_ = 0;
  bool axis_[4] = {};
  Side quarter_[4] = {UNSURE, UNSURE, UNSURE, UNSURE};
};

int aspect_radius(int radius) {
  int xasp, yasp;
  getaspectratio(&xasp, &yasp);
  return static_cast<int>((static_cast<long long>(radius) * xasp + yasp / 2) / yasp);
}

void elliptic_arc(int x, int y, int stangle, int endangle, int rx, int ry) {
  const State& s = state();
  const Clip c = clip_rect();
  const int cx = s.view.left + x, cy = s.view.top + y;
  const AngleRange range = angle_range(stangle, endangle);
  const auto color = static_cast<std::uint8_t>(s.color);
  const int thickness = s.thickness;
  if (range.full && thickness != THICK_WIDTH && rx >= 0 && ry >= 0 && cx - rx >= c.left && cx + rx <= c.right &&
      cy - ry >= c.top && cy + ry <= c.bottom) {
    // A whole thin outline inside the clip: each point is one store.
    std::uint8_t* centre = &state().pixels[cy][cx];
    for_each_ellipse_point(rx, ry, [&](int dx, int dy) { centre[dy * EGA_WIDTH + dx] = color; });
  } else if (range.full) {
    for_each_ellipse_point(rx, ry, [&](int dx, int dy) { plot_thick(c, cx + dx, cy + dy, color, thickness); });
  } else {
    const RangeSides sides(range, rx, ry);
    for_each_ellipse_point(rx, ry, [&](int dx, int dy) {
      if (sides.contains(dx, dy)) plot_thick(c, cx + dx, cy + dy, color, thickness);
    });
  }
  touch(cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1);
}

// End point of an arc at `angle`, relative to the centre.
void arc_point(int angle, int rx, int ry, int& dx, int& dy) {
  double t = angle * M_PI / 180.0;
  dx = static_cast<int>(std::lround(rx * std::cos(t)));
  dy = static_cast<int>(std::lround(-ry * std::sin(t)));
}

// Interior of an elliptical sector, then its outline (arc and two radii).
void filled_sector(int x, int y, int stangle, int endangle, int rx, int ry, bool radii) {
  const State& s = state();
  const Clip c = clip_rect();
  const int cx = s.view.left + x, cy = s.view.top + y;
  const AngleRange range = angle_range(stangle, endangle);
  if (rx > 0 && ry > 0) {
    // f(screen row, dy, half width) for each row of the ellipse inside the clip.
    const auto rows = [&](auto may_hold, auto f) {
      for (int dy = -ry; dy <= ry; ++dy) {
        int sy = cy + dy;
        if (sy < c.top || sy > c.bottom || !may_hold(dy)) continue;
        double q = 1.0 - static_cast<double>(dy) * dy / (static_cast<double>(ry) * ry);
        f(sy, dy, static_cast<int>(std::floor(rx * std::sqrt(std::max(0.0, q)))));
      }
    };
    if (range.full) {
      rows([](int) { return true; }, [&](int sy, int, int hw) { fill_span(c, sy, cx - hw, cx + hw); });
    } else {
      // Runs of pixels inside the angular range, of the row's part inside the clip.
      const RangeSides sides(range, rx, ry);
      rows([&](int dy) { return sides.row_may_hold(dy); }, [&](int sy, int dy, int hw) {
        const int lo = std::max(-hw, c.left - cx), hi = std::min(hw, c.right - cx);
        if (lo <= hi) sides.row_runs(dy, lo, hi, hw, [&](int from, int to) { fill_span(c, sy, cx + from, cx + to); });
      });
    }
  }
  elliptic_arc(x, y, stangle, endangle, rx, ry);
  if (radii && !range.full) {
    int ex, ey;
    arc_point(stangle, rx, ry, ex, ey);
    draw_line(x, y, x + ex, y + ey, true, s.thickness);
    arc_point(endangle, rx, ry, ex, ey);
    draw_line(x, y, x + ex, y + ey, true, s.thickness);
  }
  touch(cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1);
}

// Stores `color8`'s byte at p[0] .. p[n - 1] (n >= 1) without a call: the
// runs of a line are mostly a few pixels long.
inline void fill_run(std::uint8_t* p, int n, std::uint64_t color8) {
  if (n >= 8) {
    for (int i = 0; i + 8 < n; i += 8) std::memcpy(p + i, &color8, 8);
    std::memcpy(p + n - 8, &color8, 8);
  } else if (n >= 4) {
    const auto four = static_cast<std::uint32_t>(color8);
    std::memcpy(p, &four, 4);
    std::memcpy(p + n - 4, &four, 4);
  } else if (n >= 2) {
    const auto two = static_cast<std::uint16_t>(color8);
    std::memcpy(p, &two, 2);
    std::memcpy(p + n - 2, &two, 2);
  } else {
    *p = static_cast<std::uint8_t>(color8);
  }
}

// The runs of a Bresenham line `major` pixels long along its major axis
// (plus one) that steps `minor` times (0 < minor <= major) across it, as
// the loop in raw_line takes them: the minor step comes first at pixel
// ceil((2k - 1) * major / (2 * minor)) for the k-th step. f(length) for
// each run in turn.
template <class F>
inline void for_each_run(int major, int minor, F f) {
  const int two_minor = 2 * minor, whole = major / minor, rest = 2 * major - whole * two_minor;
  int next = (major + two_minor - 1) / two_minor, short_by = next * two_minor - major;
  int first = 0;
  for (int run = 0; run < minor; ++run) {
    f(next - first);
    first = next;
    next += whole;
    short_by -= rest;
    if (short_by < 0) {
      short_by += two_minor;
      ++next;
    }
  }
  f(major + 1 - first);
}

// A line along rows (dx >= dy > 0) from p, `sx` the step along the row.
template <int sx>
void row_runs(std::uint8_t* p, int dx, int dy, int row_step, std::uint64_t color8) {
  for_each_run(dx, dy, [&](int length) {
    fill_run(sx > 0 ? p : p - (length - 1), length, color8);
    p += sx * length + row_step;
  });
}

}  // namespace

// Bresenham from (x1, y1) to (x2, y2), both inclusive, in screen coordinates;
// the pattern's bit 15 is the first pixel. Every pixel lies in the box of
// the two ends, so a line whose ends are inside the clip needs no test per
// pixel; a line that leaves it is clipped pixel by pixel.
void raw_line(const Clip& c, int x1, int y1, int x2, int y2, std::uint16_t pattern, std::uint8_t color) {
  const bool inside = std::min(x1, x2) >= c.left && std::max(x1, x2) <= c.right && std::min(y1, y2) >= c.top &&
                      std::max(y1, y2) <= c.bottom;
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  if (inside && pattern == 0xFFFF) {
    // A run of pixels on one row (or column) at a time, as the per-pixel
    // loop further down steps them (the two were compared for every pair
    // of lengths up to 639 and 349).
    std::uint8_t* p = &state().pixels[y1][x1];
    const int sx = x1 < x2 ? 1 : -1, row_step = y1 < y2 ? EGA_WIDTH : -EGA_WIDTH;
    if (dy == 0) {
      std::memset(sx > 0 ? p : p - dx, color, static_cast<std::size_t>(dx) + 1);
    } else if (dx >= dy) {
      const std::uint64_t color8 = 0x0101010101010101ULL * color;
      if (sx > 0)
        row_runs<1>(p, dx, dy, row_step, color8);
      else
        row_runs<-1>(p, dx, dy, row_step, color8);
    } else if (dx == 0) {
      for (int i = 0; i <= dy; ++i, p += row_step) *p = color;
    } else {
      for_each_run(dy, dx, [&](int length) {
        for (int i = 0; i < length; ++i, p += row_step) *p = color;
        p += sx;
      });
    }
    return;
  }
  for_each_line_pixel(x1, y1, x2, y2, [&](int x, int y, int i) {
    if (pattern & (0x8000u >> (i & 15))) plot_screen(c, x, y, color);
  });
}

namespace {

// Fills screen row y from x0 to x1 (x0 <= x1, inside the clip) with the
// current fill; the figures that fill many rows clip once and call this.
[[gnu::always_inline]] inline void fill_clipped_span(const State& s, int y, int x0, int x1) {
  std::uint8_t* row = s.pixels[y];
  const std::uint8_t bits = s.fill_pattern[y & 7];
  const auto fg = static_cast<std::uint8_t>(s.fill_color), bg = static_cast<std::uint8_t>(s.bkcolor);
  const int n = x1 - x0 + 1;
  if ((bits == 0xFF || bits == 0x00) && n >= 64) {
    // A long row of one colour: memset's wider stores pay for its call.
    std::memset(row + x0, bits ? fg : bg, static_cast<std::size_t>(n));
    return;
  }
  // The pattern is aligned to the screen, bit 7 at columns 0, 8, 16, ...:
  // the eight pixels from any column x are the row's cycle turned by x.
  const std::uint64_t mask = EGA_BIT_MASKS.of[bits], ones = 0x0101010101010101ULL;
  const std::uint64_t cycle = (ones * fg & mask) | (ones * bg & ~mask);
  const auto from = [cycle](int x) { return std::rotr(cycle, 8 * (x & 7)); };
  if (n >= 8) {
    const std::uint64_t eight = from(x0);
    for (int i = 0; i + 8 < n; i += 8) std::memcpy(row + x0 + i, &eight, 8);
    const std::uint64_t last = from(x1 - 7);
    std::memcpy(row + x1 - 7, &last, 8);
    return;
  }
  // Fewer than eight: the row's eight pixels around them, the others kept.
  const int at = x0 + 8 <= EGA_WIDTH ? x0 : EGA_WIDTH - 8;
  const std::uint64_t span = ((std::uint64_t{1} << (8 * n)) - 1) << (8 * (x0 - at));
  std::uint64_t pixels;
  std::memcpy(&pixels, row + at, 8);
  pixels = (pixels & ~span) | (from(at) & span);
  std::memcpy(row + at, &pixels, 8);
}

}  // namespace

void fill_span(const Clip& c, int y, int x0, int x1) {
  if (y < c.top || y > c.bottom) return;
  if (x0 > x1) std::swap(x0, x1);
  x0 = std::max(x0, c.left);
  x1 = std::min(x1, c.right);
  if (x0 > x1) return;
  fill_clipped_span(state(), y, x0, x1);
}

void draw_line(int x1, int y1, int x2, int y2, bool pattern, int thickness) {
  const State& s = state();
  const Clip c = clip_rect();
  const int ox = s.view.left, oy = s.view.top;
  const std::uint16_t bits = pattern ? s.line_pattern : 0xFFFF;
  const auto color = static_cast<std::uint8_t>(s.color);
  x1 += ox;
  x2 += ox;
  y1 += oy;
  y2 += oy;
  if (y1 == y2 && bits == 0xFFFF && thickness != THICK_WIDTH) {
    // A solid row of pixels, as raw_line draws it: the text cursor's line.
    const int from = std::max(std::min(x1, x2), c.left), to = std::min(std::max(x1, x2), c.right);
    if (y1 >= c.top && y1 <= c.bottom && from <= to)
      std::memset(&state().pixels[y1][from], color, static_cast<std::size_t>(to - from + 1));
    touch(std::min(x1, x2), y1, std::max(x1, x2), y1);
    return;
  }
  raw_line(c, x1, y1, x2, y2, bits, color);
  int margin = 0;
  if (thickness == THICK_WIDTH) {
    // Two more lines beside it, offset across its major axis.
    margin = 1;
    if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
      raw_line(c, x1, y1 - 1, x2, y2 - 1, bits, color);
      raw_line(c, x1, y1 + 1, x2, y2 + 1, bits, color);
    } else {
      raw_line(c, x1 - 1, y1, x2 - 1, y2, bits, color);
      raw_line(c, x1 + 1, y1, x2 + 1, y2, bits, color);
    }
  }
  touch(std::min(x1, x2) - margin, std::min(y1, y2) - margin, std::max(x1, x2) + margin,
        std::max(y1, y2) + margin);
}

namespace {

// Even-odd scan conversion at pixel centres of viewport rows first .. last;
// the outline drawn afterwards covers the boundary pixels. Each row's
// crossings are worked out in floating point.
void fill_polygon_by_division(const Clip& c, int n, const int* points, int first, int last) {
  const viewporttype& v = state().view;
  static std::vector<double> crossings;
  crossings.reserve(static_cast<std::size_t>(n));
  for (int y = first; y <= last; ++y) {
    crossings.clear();
    for (int i = 0; i < n; ++i) {
      int j = (i + 1) % n;
      int x0 = points[2 * i], y0 = points[2 * i + 1];
      int x1 = points[2 * j], y1 = points[2 * j + 1];
      if (y0 == y1) continue;
      if ((y >= y0 && y < y1) || (y >= y1 && y < y0))
        crossings.push_back(x0 + static_cast<double>(y - y0) * (x1 - x0) / (y1 - y0));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      int xa = static_cast<int>(std::ceil(crossings[k]));
      int xb = static_cast<int>(std::floor(crossings[k + 1]));
      if (xa <= xb) fill_span(c, v.top + y, v.left + xa, v.left + xb);
    }
  }
}

// The same scan conversion for a polygon of small coordinates, each edge's
// crossing kept exactly as a whole part and a fraction of the edge's height
// and stepped from row to row. Below the bound, the floating-point crossings
// are far closer to the exact ones than two different crossings, or a
// crossing and a whole number, can be to each other, so both round and sort
// alike; larger polygons, or too many edges, are left to the division.
bool fill_polygon_by_steps(const Clip& c, int n, const int* points, int first, int last) {
  constexpr int BOUND = 4096, MAX_EDGES = 64;
  if (n > MAX_EDGES) return false;
  for (int i = 0; i < 2 * n; ++i)
    if (points[i] < -BOUND || points[i] > BOUND) return false;
  struct Edge {
    int top, bottom;   // rows top .. bottom - 1 cross it
    int whole, rem;    // the crossing at the current row: whole + rem / height, 0 <= rem < height
    int height, step, step_rem;
  };
  Edge edges[MAX_EDGES];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    int x0 = points[2 * i], y0 = points[2 * i + 1], x1 = points[2 * j], y1 = points[2 * j + 1];
    if (y0 == y1) continue;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int height = y1 - y0, run = x1 - x0;
    const auto floor_div = [](int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
    const int from = std::max(y0, first);
    const int num = (from - y0) * run;  // within bounds: at most 2 * BOUND squared
    const int whole = floor_div(num, height), step = floor_div(run, height);
    edges[count++] = {y0, y1, x0 + whole, num - whole * height, height, step, run - step * height};
  }
  const viewporttype& v = state().view;
  struct Crossing {
    int whole, rem, height;
    bool operator<(const Crossing& o) const {
      if (whole != o.whole) return whole < o.whole;
      return static_cast<long>(rem) * o.height < static_cast<long>(o.rem) * height;
    }
  };
  Crossing crossings[MAX_EDGES];
  for (int y = first; y <= last; ++y) {
    int k = 0;
    for (int e = 0; e < count; ++e) {
      Edge& edge = edges[e];
      if (y < edge.top || y >= edge.bottom) continue;
      crossings[k++] = {edge.whole, edge.rem, edge.height};
      edge.whole += edge.step;
      edge.rem += edge.step_rem;
      if (edge.rem >= edge.height) {
        edge.rem -= edge.height;
        ++edge.whole;
      }
    }
    // In order, equal crossings kept in the order of their edges; most rows
    // cross a polygon twice.
    if (k == 2) {
      if (crossings[1] < crossings[0]) std::swap(crossings[0], crossings[1]);
    } else {
      for (int i = 1; i < k; ++i) {
        const Crossing cross = crossings[i];
        int at = i;
        for (; at > 0 && cross < crossings[at - 1]; --at) crossings[at] = crossings[at - 1];
        crossings[at] = cross;
      }
    }
    // The rows are inside the clip; the spans are clipped across it here.
    for (int i = 0; i + 1 < k; i += 2) {
      const int xa = std::max(v.left + crossings[i].whole + (crossings[i].rem != 0), c.left);
      const int xb = std::min(v.left + crossings[i + 1].whole, c.right);
      if (xa <= xb) fill_clipped_span(state(), v.top + y, xa, xb);
    }
  }
  return true;
}

}  // namespace
}  // namespace pc::gfx

using pc::gfx::state;

void setlinestyle(int linestyle, unsigned upattern, int thickness) {
  pc::gfx::State& s = state();
  if (linestyle < SOLID_LINE || linestyle > USERBIT_LINE || (thickness != NORM_WIDTH && thickness != THICK_WIDTH)) {
    s.result = grError;
    return;
  }
  s.line_style = linestyle;
  s.user_line_pattern = upattern & 0xFFFF;
  s.line_pattern = linestyle == USERBIT_LINE ? static_cast<std::uint16_t>(upattern)
                                              : pc::gfx::LINE_PATTERNS[linestyle];
  s.thickness = thickness;
}

void getlinesettings(linesettingstype* lineinfo) {
  if (!lineinfo) return;
  const pc::gfx::State& s = state();
  *lineinfo = {s.line_style, s.user_line_pattern, s.thickness};
}

void setfillstyle(int pattern, int color) {
  pc::gfx::State& s = state();
  if (pattern < EMPTY_FILL || pattern > USER_FILL) {
    s.result = grError;
    return;
  }
  s.fill_style = pattern;
  s.fill_color = color & 15;
  std::memcpy(s.fill_pattern, pattern == USER_FILL ? s.user_fill_pattern : pc::gfx::FILL_PATTERNS[pattern], 8);
}

void setfillpattern(const char* upattern, int color) {
  if (!upattern) return;
  pc::gfx::State& s = state();
  std::memcpy(s.user_fill_pattern, upattern, 8);
  std::memcpy(s.fill_pattern, upattern, 8);
  s.fill_style = USER_FILL;
  s.fill_color = color & 15;
}

namespace pc::gfx {
namespace {

// Outlines of straight lines between the points (x, y pairs, viewport
// coordinates) in copy mode: segment i runs from point i to point i + 1.
// Solid thin segments (a curve's many short ones) share one clip and one
// report of the area they changed: each segment's box as far as it is on
// the screen, as draw_line reports it.
void polyline(int numpoints, const int* points) {
  const State& s = state();
  const int thickness = s.thickness;
  if (thickness == THICK_WIDTH || s.line_pattern != 0xFFFF) {
    for (int i = 0; i + 1 < numpoints; ++i)
      draw_line(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3], true, thickness);
    return;
  }
  const Clip c = clip_rect();
  const int ox = s.view.left, oy = s.view.top;
  const auto color = static_cast<std::uint8_t>(s.color);
  Box changed;
  for (int i = 0; i + 1 < numpoints; ++i) {
    const int x1 = ox + points[2 * i], y1 = oy + points[2 * i + 1];
    const int x2 = ox + points[2 * i + 2], y2 = oy + points[2 * i + 3];
    raw_line(c, x1, y1, x2, y2, 0xFFFF, color);
    const int left = std::max(std::min(x1, x2), 0), right = std::min(std::max(x1, x2), EGA_WIDTH - 1);
    const int top = std::max(std::min(y1, y2), 0), bottom = std::min(std::max(y1, y2), EGA_HEIGHT - 1);
    if (left <= right && top <= bottom) {
      changed.add(left, top);
      changed.add(right, bottom);
    }
  }
  changed.commit(0);
}

// Draws a polyline in the current write mode. Exclusive-or inverts, with
// the drawing colour, exactly the pixels copy mode would set, each once,
// however often the figure's segments meet there (corners, vertices): the
// figure is drawn in copy mode with a colour no pixel has, over a saved
// copy of the area it can reach, and then each pixel of that colour is
// the saved one exclusive-or the drawing colour.
void polyline_in_write_mode(int numpoints, const int* points) {
  State& s = state();
  if (s.write_mode != XOR_PUT || numpoints < 1) {
    polyline(numpoints, points);
    return;
  }
  const Clip c = clip_rect();
  Box reach;
  for (int i = 0; i < numpoints; ++i) reach.add(s.view.left + points[2 * i], s.view.top + points[2 * i + 1]);
  const int left = std::max(reach.left - 1, c.left), right = std::min(reach.right + 1, c.right);
  const int top = std::max(reach.top - 1, c.top), bottom = std::min(reach.bottom + 1, c.bottom);
  if (left > right || top > bottom) return;
  static std::vector<std::uint8_t> saved;
  const auto width = static_cast<std::size_t>(right - left + 1);
  saved.resize(width * static_cast<std::size_t>(bottom - top + 1));
  for (int y = top; y <= bottom; ++y) std::memcpy(&saved[(y - top) * width], &s.pixels[y][left], width);
  constexpr std::uint8_t DRAWN = 0x10;  // the screen holds colours 0-15 only
  const int color = s.color;
  s.color = DRAWN;
  polyline(numpoints, points);
  s.color = color;
  for (int y = top; y <= bottom; ++y) {
    std::uint8_t* row = &s.pixels[y][left];
    const std::uint8_t* before = &saved[(y - top) * width];
    for (std::size_t x = 0; x < width; ++x)
      if (row[x] == DRAWN) row[x] = static_cast<std::uint8_t>(before[x] ^ color);
  }
}

}  // namespace
}  // namespace pc::gfx

void setwritemode(int mode) {
  if (mode == COPY_PUT || mode == XOR_PUT) state().write_mode = mode;
}

void line(int x1, int y1, int x2, int y2) {
  if (state().write_mode != XOR_PUT) {
    pc::gfx::draw_line(x1, y1, x2, y2, true, state().thickness);
    return;
  }
  const int points[] = {x1, y1, x2, y2};
  pc::gfx::polyline_in_write_mode(2, points);
}

void lineto(int x, int y) {
  line(state().cp_x, state().cp_y, x, y);
  moveto(x, y);
}

void linerel(int dx, int dy) { lineto(state().cp_x + dx, state().cp_y + dy); }

void rectangle(int left, int top, int right, int bottom) {
  const int points[] = {left, top, right, top, right, bottom, left, bottom, left, top};
  pc::gfx::polyline_in_write_mode(5, points);
}

void drawpoly(int numpoints, const int* polypoints) {
  if (!polypoints) return;
  pc::gfx::polyline_in_write_mode(numpoints, polypoints);
}

void circle(int x, int y, int radius) {
  pc::gfx::elliptic_arc(x, y, 0, 360, radius, pc::gfx::aspect_radius(radius));
}

void arc(int x, int y, int stangle, int endangle, int radius) {
  pc::gfx::elliptic_arc(x, y, stangle, endangle, radius, pc::gfx::aspect_radius(radius));
}

void ellipse(int x, int y, int stangle, int endangle, int xradius, int yradius) {
  pc::gfx::elliptic_arc(x, y, stangle, endangle, xradius, yradius);
}

void bar(int left, int top, int right, int bottom) {
  const pc::gfx::Clip c = pc::gfx::clip_rect();
  const viewporttype& v = state().view;
  if (top > bottom) std::swap(top, bottom);
  // Every row is the same span across the clip.
  const int x0 = std::max(v.left + std::min(left, right), c.left), x1 = std::min(v.left + std::max(left, right), c.right);
  if (x0 <= x1)
    for (int y = std::max(v.top + top, c.top); y <= std::min(v.top + bottom, c.bottom); ++y)
      pc::gfx::fill_clipped_span(state(), y, x0, x1);
  pc::gfx::touch(v.left + std::min(left, right), v.top + top, v.left + std::max(left, right), v.top + bottom);
}

void pieslice(int x, int y, int stangle, int endangle, int radius) {
  pc::gfx::filled_sector(x, y, stangle, endangle, radius, pc::gfx::aspect_radius(radius), true);
}

void sector(int x, int y, int stangle, int endangle, int xradius, int yradius) {
  pc::gfx::filled_sector(x, y, stangle, endangle, xradius, yradius, true);
}

void fillellipse(int x, int y, int xradius, int yradius) {
  pc::gfx::filled_sector(x, y, 0, 360, xradius, yradius, false);
}

void fillpoly(int numpoints, const int* polypoints) {
  if (!polypoints || numpoints < 2) return;
  const pc::gfx::Clip c = pc::gfx::clip_rect();
  const viewporttype& v = state().view;
  int ymin = polypoints[1], ymax = polypoints[1];
  for (int i = 1; i < numpoints; ++i) {
    ymin = std::min(ymin, polypoints[2 * i + 1]);
    ymax = std::max(ymax, polypoints[2 * i + 1]);
  }
  const int first_row = std::max(ymin, c.top - v.top), last_row = std::min(ymax, c.bottom - v.top);
  if (!pc::gfx::fill_polygon_by_steps(c, numpoints, polypoints, first_row, last_row))
    pc::gfx::fill_polygon_by_division(c, numpoints, polypoints, first_row, last_row);
  int xmin = polypoints[0], xmax = polypoints[0];
  for (int i = 1; i < numpoints; ++i) {
    xmin = std::min(xmin, polypoints[2 * i]);
    xmax = std::max(xmax, polypoints[2 * i]);
  }
  pc::gfx::touch(v.left + xmin, v.top + ymin, v.left + xmax, v.top + ymax);
  // The outline of a filled figure is drawn in copy mode whatever the write mode.
  pc::gfx::polyline(numpoints, polypoints);
  const int last = 2 * (numpoints - 1);
  const int closing[] = {polypoints[last], polypoints[last + 1], polypoints[0], polypoints[1]};
  pc::gfx::polyline(2, closing);
}

namespace pc::gfx {
namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// High bit of each byte of v that is not zero (exact for any byte value).
inline std::uint64_t nonzero_bytes(std::uint64_t v) { return (((v & ~HIGHS) + ~HIGHS) | v) & HIGHS; }

inline std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Of row[from..to] (from <= to), the first pixel of the border colour
// (looking right) or to + 1; eight pixels at a time.
int next_border(const std::uint8_t* row, int from, int to, std::uint64_t border8) {
  int x = from;
  for (; x + 7 <= to; x += 8) {
    const std::uint64_t hit = ~nonzero_bytes(load8(row + x) ^ border8) & HIGHS;
    if (hit) return x + std::countr_zero(hit) / 8;
  }
  for (; x <= to; ++x)
    if (row[x] == static_cast<std::uint8_t>(border8)) return x;
  return to + 1;
}

// The same looking left from `from` down to `to`: the last border pixel or to - 1.
int previous_border(const std::uint8_t* row, int from, int to, std::uint64_t border8) {
  int x = from;
  for (; x - 7 >= to; x -= 8) {
    const std::uint64_t hit = ~nonzero_bytes(load8(row + x - 7) ^ border8) & HIGHS;
    if (hit) return x - 7 + (63 - std::countl_zero(hit)) / 8;
  }
  for (; x >= to; --x)
    if (row[x] == static_cast<std::uint8_t>(border8)) return x;
  return to - 1;
}

// Of row[from..to], the first pixel that is not of the border colour, or to + 1.
int next_open(const std::uint8_t* row, int from, int to, std::uint64_t border8) {
  int x = from;
  for (; x + 7 <= to; x += 8) {
    const std::uint64_t open = nonzero_bytes(load8(row + x) ^ border8);
    if (open) return x + std::countr_zero(open) / 8;
  }
  for (; x <= to; ++x)
    if (row[x] != static_cast<std::uint8_t>(border8)) return x;
  return to + 1;
}

struct Span {
  int y, left, right;
};

// A pixel of a run still to take, found from the run `from` of the row
// `y - direction` (direction 0 for the first seed).
struct Seed {
  int y, x, direction;
  Span from;
};

}  // namespace
}  // namespace pc::gfx

void floodfill(int x, int y, int border) {
  pc::gfx::State& s = state();
  const pc::gfx::Clip c = pc::gfx::clip_rect();
  const int sx = s.view.left + x, sy = s.view.top + y;
  border &= 15;
  if (sx < c.left || sx > c.right || sy < c.top || sy > c.bottom) return;
  if (s.pixels[sy][sx] == border) return;
  const std::uint64_t border8 = pc::gfx::ONES * static_cast<std::uint64_t>(border);
  // The region is every pixel not of the border colour that a path of such
  // pixels joins to the seed, left, right, up and down, inside the clip. It
  // is found as maximal runs between border pixels: a run is taken whole or
  // not at all, so one bit per run start (the seen map) tells a run already
  // taken. Filled pixels may take any colour (the fill pattern), so nothing
  // is painted until the region is known; the seeds on an explicit stack
  // keep the depth independent of the region's size.
  static std::uint64_t seen[pc::EGA_HEIGHT][pc::EGA_WIDTH / 64];
  auto was_seen = [](int px, int py) { return (seen[py][px >> 6] >> (px & 63)) & 1; };
  static std::vector<pc::gfx::Span> spans;
  static std::vector<pc::gfx::Seed> stack;
  spans.clear();
  stack.clear();
  stack.push_back({sy, sx, 0, {}});
  // Pushes a seed for each run of row ny that meets [from, to].
  auto seed_runs = [&](int ny, int from, int to, int direction, const pc::gfx::Span& parent) {
    const std::uint8_t* next = s.pixels[ny];
    for (int px = pc::gfx::next_open(next, from, to, border8); px <= to;) {
      stack.push_back({ny, px, direction, parent});
      px = pc::gfx::next_border(next, px, to, border8);
      if (px > to) break;
      px = pc::gfx::next_open(next, px, to, border8);
    }
  };
  while (!stack.empty()) {
    const pc::gfx::Seed seed = stack.back();
    stack.pop_back();
    const std::uint8_t* row = s.pixels[seed.y];
    const int l = pc::gfx::previous_border(row, seed.x, c.left, border8) + 1;
    if (was_seen(l, seed.y)) continue;
    const int r = pc::gfx::next_border(row, seed.x, c.right, border8) - 1;
    seen[seed.y][l >> 6] |= std::uint64_t{1} << (l & 63);
    const pc::gfx::Span span{seed.y, l, r};
    spans.push_back(span);
    for (int direction : {-1, 1}) {
      const int ny = seed.y + direction;
      if (ny < c.top || ny > c.bottom) continue;
      if (direction == -seed.direction) {
        // Back towards the run this one was found from: only the parts
        // beyond it can hold runs not yet known.
        if (l < seed.from.left) seed_runs(ny, l, seed.from.left - 1, direction, span);
        if (r > seed.from.right) seed_runs(ny, seed.from.right + 1, r, direction, span);
      } else {
        seed_runs(ny, l, r, direction, span);
      }
    }
  }
  // Paint only after the region is known, so the pattern cannot create or
  // hide border pixels while it is being explored.
  pc::gfx::Box box;
  for (const pc::gfx::Span& span : spans) {
    seen[span.y][span.left >> 6] = 0;
    pc::gfx::fill_span(c, span.y, span.left, span.right);
    box.add(span.left, span.y);
    box.add(span.right, span.y);
  }
  box.commit(0);
}
