// The peer the graphics benchmarks are measured against: a memset of the
// whole EGA frame buffer, the fastest any full-screen operation could be.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/graphics.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds per call of f(i), i counting the runs.
template <class F>
double seconds_per_run(int runs, F f) {
  auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f(i);
  return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

// Runs of each measurement scaled by the first argument (a percentage, 100
// by default), so that a run under callgrind stays short.
inline int scaled_runs(int argc, char** argv, int runs) {
  const int percent = argc > 1 ? std::atoi(argv[1]) : 100;
  const int n = runs * (percent > 0 ? percent : 100) / 100;
  return n > 0 ? n : 1;
}

inline volatile std::uint8_t sink;

// Noinline so that callgrind can single it out (--toggle-collect).
[[gnu::noinline]] inline void memset_frame_buffer(int value) {
  std::memset(pc::ega_pixels(), value & 15, static_cast<std::size_t>(pc::EGA_WIDTH) * pc::EGA_HEIGHT);
  sink = pc::ega_pixels()[value % pc::EGA_WIDTH];
}

inline double memset_seconds(int runs) {
  const double s = seconds_per_run(runs, memset_frame_buffer);
  std::printf("memset of the frame buffer: %.1f us (%.0f MB/s)\n", s * 1e6,
              static_cast<double>(pc::EGA_WIDTH) * pc::EGA_HEIGHT / s / 1e6);
  return s;
}

// One figure beside the peer, and its goal when it has one.
inline void report(const char* what, double seconds, double memset_s, double goal = 0) {
  std::printf("%s: %.1f us = %.1f x memset", what, seconds * 1e6, seconds / memset_s);
  if (goal > 0) std::printf(" (goal <= %.0f x: %s)", goal, seconds / memset_s <= goal ? "met" : "missed");
  std::printf("\n");
}

// The figure and the memset in turns, five rounds of each, and the fastest
// round of each: other work on a shared machine slows single rounds, and
// the turns let both see the same machine.
template <class F>
void compare(const char* what, int runs, F f, double goal = 0) {
  double best = 1e30, best_memset = 1e30;
  const int per_round = runs / 5 > 0 ? runs / 5 : 1;
  for (int round = 0; round < 5; ++round) {
    best_memset = std::min(best_memset, seconds_per_run(per_round * 4 + 20, memset_frame_buffer));
    best = std::min(best, seconds_per_run(per_round, f));
  }
  report(what, best, best_memset, goal);
}

}  // namespace bench
