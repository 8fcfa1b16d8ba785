// Speed of the graphics library beside the memory bandwidth of the same
// machine: each figure is printed with the time of a memset of the whole
// frame buffer (bench/frame_buffer_peer.h). An optional argument scales the
// number of runs in percent, for runs under callgrind.
#include <cstdio>
#include <random>

#include "bench/frame_buffer_peer.h"
#include "host/wiring/offline_machine.h"
#include "platform/graphics.h"

namespace {

char text_row[81];

[[gnu::noinline]] void bench_text(int) {
  for (int r = 0; r < 43; ++r) outtextxy(0, r * 8, text_row);
}

[[gnu::noinline]] void bench_flood(int i) {
  setfillstyle(SOLID_FILL, 2 + (i & 7));
  floodfill(320, 175, 1);
}

int coords[4 * 10000];

[[gnu::noinline]] void bench_lines(int) {
  for (int i = 0; i < 10000; ++i) {
    setcolor(i & 15);
    line(coords[4 * i], coords[4 * i + 1], coords[4 * i + 2], coords[4 * i + 3]);
  }
}

[[gnu::noinline]] void bench_filled_circle(int) { fillellipse(320, 175, 150, 150); }

[[gnu::noinline]] void bench_sector(int) { sector(320, 175, 30, 120, 150, 150); }

[[gnu::noinline]] void bench_arc(int) { ellipse(320, 175, 0, 300, 150, 150); }

}  // namespace

int main(int argc, char** argv) {
  host::OfflineMachine machine;
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  auto runs = [&](int n) { return bench::scaled_runs(argc, argv, n); };
  const double memset_s = bench::memset_seconds(runs(2000));

  const double bar_solid = bench::seconds_per_run(runs(2000), [](int i) {
    setfillstyle(SOLID_FILL, i & 15);
    bar(0, 0, 639, 349);
  });
  bench::report("full-screen bar, solid", bar_solid, memset_s);
  const double bar_pattern = bench::seconds_per_run(runs(500), [](int i) {
    setfillstyle(HATCH_FILL, i & 15);
    bar(0, 0, 639, 349);
  });
  bench::report("full-screen bar, hatched", bar_pattern, memset_s);

  // Each fill takes the whole inside of a frame again in another colour.
  setfillstyle(SOLID_FILL, 15);
  bar(0, 0, 639, 349);
  setcolor(1);
  rectangle(0, 0, 639, 349);
  long filled = 0;
  for (int y = 0; y < pc::EGA_HEIGHT; ++y)
    for (int x = 0; x < pc::EGA_WIDTH; ++x) filled += getpixel(x, y) != 1;
  char what[64];
  std::snprintf(what, sizeof what, "flood fill of %ld pixels", filled);
  bench::compare(what, runs(200), bench_flood, 40);

  std::mt19937 rng(1);
  std::uniform_int_distribution<int> xs(0, 639), ys(0, 349);
  for (int i = 0; i < 10000; ++i) {
    coords[4 * i] = xs(rng);
    coords[4 * i + 1] = ys(rng);
    coords[4 * i + 2] = xs(rng);
    coords[4 * i + 3] = ys(rng);
  }
  const double lines = bench::seconds_per_run(runs(5), bench_lines);
  bench::report("10 000 random lines", lines, memset_s);

  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  for (int i = 0; i < 80; ++i) text_row[i] = static_cast<char>(33 + i);
  text_row[80] = 0;
  bench::compare("font 0 text, full screen of 80 x 43 cells", runs(200), bench_text, 15);
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 1);
  const double stroked = bench::seconds_per_run(runs(20), [](int) {
    for (int r = 0; r < 40; ++r) outtextxy(0, r * 8, text_row);
  });
  bench::report("triplex size 1, 40 rows of 80 glyphs", stroked, memset_s);

  // A pie slice and an arc beside the filled circle of the same size.
  setcolor(15);
  setfillstyle(SOLID_FILL, 4);
  bench::compare_with("pie slice (sector 30-120) of radius 150", runs(1000), bench_sector, "filled circle", runs(1000),
                      bench_filled_circle, 4);
  bench::compare_with("ellipse outline 0-300 of radius 150", runs(1000), bench_arc, "filled circle", runs(1000),
                      bench_filled_circle);
  closegraph();
  return 0;
}
