// Sectors, pie slices and partial outlines are worked out from integer cross
// products; their pixels must be exactly those of the routines that asked
// the float angle test (point_angle, AngleRange) of each pixel, kept here
// as they were.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/graphics_state.h"
#include "tests/platform/graphics_fixture.h"

namespace atan2_per_pixel {

using namespace pc::gfx;

void ellipse(int x, int y, int stangle, int endangle, int rx, int ry) {
  const State& s = state();
  const Clip c = clip_rect();
  const int cx = s.view.left + x, cy = s.view.top + y;
  const AngleRange range = angle_range(stangle, endangle);
  for_each_ellipse_point(rx, ry, [&](int dx, int dy) {
    if (range.full || range.contains(point_angle(dx, dy, rx, ry)))
      plot_thick(c, cx + dx, cy + dy, static_cast<std::uint8_t>(s.color), s.thickness);
  });
}

void arc_point(int angle, int rx, int ry, int& dx, int& dy) {
  double t = angle * M_PI / 180.0;
  dx = static_cast<int>(std::lround(rx * std::cos(t)));
  dy = static_cast<int>(std::lround(-ry * std::sin(t)));
}

void sector(int x, int y, int stangle, int endangle, int rx, int ry) {
  const State& s = state();
  const Clip c = clip_rect();
  const int cx = s.view.left + x, cy = s.view.top + y;
  const AngleRange range = angle_range(stangle, endangle);
  if (rx > 0 && ry > 0) {
    for (int dy = -ry; dy <= ry; ++dy) {
      int sy = cy + dy;
      if (sy < c.top || sy > c.bottom) continue;
      double f = 1.0 - static_cast<double>(dy) * dy / (static_cast<double>(ry) * ry);
      int hw = static_cast<int>(std::floor(rx * std::sqrt(std::max(0.0, f))));
      if (range.full) {
        fill_span(c, sy, cx - hw, cx + hw);
        continue;
      }
      int run_start = 0;
      bool in_run = false;
      for (int dx = -hw; dx <= hw + 1; ++dx) {
        bool inside = dx <= hw && ((dx == 0 && dy == 0) || range.contains(point_angle(dx, dy, rx, ry)));
        if (inside && !in_run) {
          run_start = dx;
          in_run = true;
        } else if (!inside && in_run) {
          fill_span(c, sy, cx + run_start, cx + dx - 1);
          in_run = false;
        }
      }
    }
  }
  ellipse(x, y, stangle, endangle, rx, ry);
  if (!range.full) {
    int ex, ey;
    arc_point(stangle, rx, ry, ex, ey);
    draw_line(x, y, x + ex, y + ey, true, s.thickness);
    arc_point(endangle, rx, ry, ex, ey);
    draw_line(x, y, x + ex, y + ey, true, s.thickness);
  }
}

}  // namespace atan2_per_pixel

namespace {

struct Figure {
  bool filled;
  int thickness;
  int x, y, stangle, endangle, rx, ry;
};

std::vector<std::uint8_t> screen() {
  const std::uint8_t* p = pc::ega_screen().pixels;
  return {p, p + pc::EGA_WIDTH * pc::EGA_HEIGHT};
}

class GraphicsSector : public GraphicsTest {
 protected:
  // Draws the figure both ways on a cleared screen (in a viewport whose
  // clip cuts the figures near its edges) and compares every pixel.
  static void expect_same_pixels(const Figure& f) {
    const auto draw = [&f](bool per_pixel) {
      setviewport(0, 0, 639, 349, 1);
      cleardevice();
      setviewport(5, 7, 600, 340, 1);
      setcolor(14);
      setlinestyle(SOLID_LINE, 0, f.thickness);
      setfillstyle(HATCH_FILL, 3);
      if (f.filled && per_pixel) atan2_per_pixel::sector(f.x, f.y, f.stangle, f.endangle, f.rx, f.ry);
      if (f.filled && !per_pixel) sector(f.x, f.y, f.stangle, f.endangle, f.rx, f.ry);
      if (!f.filled && per_pixel) atan2_per_pixel::ellipse(f.x, f.y, f.stangle, f.endangle, f.rx, f.ry);
      if (!f.filled && !per_pixel) ellipse(f.x, f.y, f.stangle, f.endangle, f.rx, f.ry);
      return screen();
    };
    const std::vector<std::uint8_t> want = draw(true), got = draw(false);
    if (want == got) return;
    int i = 0;
    while (want[i] == got[i]) ++i;
    ADD_FAILURE() << (f.filled ? "sector" : "ellipse") << " at " << f.x << "," << f.y << " from " << f.stangle
                  << " to " << f.endangle << ", radii " << f.rx << "," << f.ry << ", thickness " << f.thickness
                  << ": pixel " << i % pc::EGA_WIDTH << "," << i / pc::EGA_WIDTH << " is " << int{got[i]} << ", was "
                  << int{want[i]};
  }
};

}  // namespace

// Edges on the axes and diagonals (where points lie exactly on an edge's
// line), a degree either side of the axes (quarters just in or out of the
// range), full turns, zero widths, half turns, ranges through 0 and over
// 360, thin and flat radii, inside the clip and cut by it.
TEST_F(GraphicsSector, SectorsAndOutlinesAreThePixelsOfTheAtan2Test) {
  const int angles[][2] = {{0, 90},    {90, 0},    {0, 360},  {0, 0},     {90, 90},   {45, 45},   {30, 120},
                           {350, 10},  {10, 350},  {0, 180},  {180, 360}, {45, 225},  {90, 270},  {-90, 90},
                           {100, 99},  {359, 0},   {0, 1},    {1, 0},     {720, 765}, {-30, -10}, {315, 45},
                           {135, 136}, {270, 630}, {60, 420}, {200, 199}, {300, 89},  {300, 90},  {89, 181},
                           {91, 179},  {269, 1},   {271, 359}, {200, 1}};
  const int radii[][2] = {{150, 150}, {150, 116}, {60, 40}, {40, 60}, {1, 1}, {1, 40}, {40, 1}, {2, 3}, {0, 5}, {7, 0}};
  const int centres[][2] = {{300, 170}, {20, 320}};
  int cases = 0;
  for (const auto& a : angles)
    for (const auto& r : radii)
      for (const auto& c : centres) {
        expect_same_pixels({true, NORM_WIDTH, c[0], c[1], a[0], a[1], r[0], r[1]});
        expect_same_pixels({true, THICK_WIDTH, c[0], c[1], a[0], a[1], r[0], r[1]});
        expect_same_pixels({false, NORM_WIDTH, c[0], c[1], a[0], a[1], r[0], r[1]});
        if (++cases % 50 == 0 && HasFailure()) return;
      }
}

TEST_F(GraphicsSector, RandomSectorsAndOutlinesAreThePixelsOfTheAtan2Test) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> angle(-400, 760), radius(1, 330), x(-40, 680), y(-40, 390);
  for (int i = 0; i < 300 && !HasFailure(); ++i) {
    const int stangle = angle(rng), endangle = i % 3 ? angle(rng) : stangle + i % 7;
    expect_same_pixels({i % 2 == 0, NORM_WIDTH, x(rng), y(rng), stangle, endangle, radius(rng), radius(rng)});
  }
}
