// Speed of the graphics library beside the memory bandwidth of the same
// machine: each figure is printed with the time of a memset of the whole
// frame buffer, the fastest any full-screen operation could be.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/offline_machine.h"
#include "platform/graphics.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double seconds_per_run(int runs, F f) {
  auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f(i);
  return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

volatile std::uint8_t sink;

}  // namespace

int main() {
  host::OfflineMachine machine;
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  std::uint8_t* frame = pc::ega_pixels();
  const std::size_t frame_bytes = static_cast<std::size_t>(pc::EGA_WIDTH) * pc::EGA_HEIGHT;

  const double memset_s = seconds_per_run(2000, [&](int i) {
    std::memset(frame, i & 15, frame_bytes);
    sink = frame[i % frame_bytes];
  });
  std::printf("memset of the frame buffer: %.1f us (%.0f MB/s)\n", memset_s * 1e6, frame_bytes / memset_s / 1e6);

  setfillstyle(SOLID_FILL, 3);
  const double bar_solid = seconds_per_run(2000, [](int i) {
    setfillstyle(SOLID_FILL, i & 15);
    bar(0, 0, 639, 349);
  });
  std::printf("full-screen bar, solid:     %.1f us  = %.2f x memset\n", bar_solid * 1e6, bar_solid / memset_s);
  const double bar_pattern = seconds_per_run(500, [](int i) {
    setfillstyle(HATCH_FILL, i & 15);
    bar(0, 0, 639, 349);
  });
  std::printf("full-screen bar, hatched:   %.1f us  = %.2f x memset\n", bar_pattern * 1e6, bar_pattern / memset_s);

  const double flood = seconds_per_run(100, [](int i) {
    setfillstyle(SOLID_FILL, 15);
    bar(0, 0, 639, 349);
    setcolor(1);
    rectangle(0, 0, 639, 349);
    setfillstyle(SOLID_FILL, 2 + (i & 7));
    floodfill(320, 175, 1);
  });
  std::printf("floodfill of 221 952 pixels: %.1f us = %.2f x memset (includes one bar)\n", flood * 1e6,
              flood / memset_s);

  std::mt19937 rng(1);
  std::uniform_int_distribution<int> xs(0, 639), ys(0, 349);
  int coords[4 * 10000];
  for (int& c : coords) c = 0;
  for (int i = 0; i < 10000; ++i) {
    coords[4 * i] = xs(rng);
    coords[4 * i + 1] = ys(rng);
    coords[4 * i + 2] = xs(rng);
    coords[4 * i + 3] = ys(rng);
  }
  const double lines = seconds_per_run(5, [&](int) {
    for (int i = 0; i < 10000; ++i) {
      setcolor(i & 15);
      line(coords[4 * i], coords[4 * i + 1], coords[4 * i + 2], coords[4 * i + 3]);
    }
  });
  std::printf("10 000 random lines:        %.2f ms = %.1f x memset (%.0f lines/s)\n", lines * 1e3, lines / memset_s,
              10000 / lines);

  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  char row[81];
  for (int i = 0; i < 80; ++i) row[i] = static_cast<char>(33 + i);
  row[80] = 0;
  const double text = seconds_per_run(50, [&](int) {
    for (int r = 0; r < 43; ++r) outtextxy(0, r * 8, row);
  });
  const double cells = 80.0 * 43 / text;
  std::printf("font 0 text, full screen of 80 x 43 cells: %.1f us = %.2f x memset (%.2f M cells/s)\n", text * 1e6,
              text / memset_s, cells / 1e6);
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 1);
  const double stroked = seconds_per_run(20, [&](int) {
    for (int r = 0; r < 40; ++r) outtextxy(0, r * 8, row);
  });
  std::printf("triplex size 1, 40 rows of 80 glyphs: %.1f us (%.2f M glyphs/s)\n", stroked * 1e6,
              80.0 * 40 / stroked / 1e6);
  closegraph();
  return 0;
}
