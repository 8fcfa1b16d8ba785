// The peer the graphics benchmarks are measured against: a memset of the
// whole EGA frame buffer, the fastest any full-screen operation could be.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The figure and its peer in turns, `rounds` rounds of each: other work on
// a shared machine slows single rounds, and the turns let both see the
// same machine. Prints the ratio of the fastest round of each, which the
// goal is judged on, and the ratios of the rounds (min / median / max).
// Returns the ratio of the fastest rounds.
template <class F, class P>
double compare_with(const char* what, int runs, F f, const char* peer_name, int peer_runs, P peer, double goal = 0,
                    int rounds = 5) {
  double best = 1e30, best_peer = 1e30;
  std::vector<double> ratios;
  const int per_round = std::max(runs / rounds, 1), peer_per_round = std::max(peer_runs / rounds, 1);
  for (int round = 0; round < rounds; ++round) {
    const double p = seconds_per_run(peer_per_round, peer);
    const double s = seconds_per_run(per_round, f);
    best_peer = std::min(best_peer, p);
    best = std::min(best, s);
    ratios.push_back(s / p);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%s: %.1f us = %.1f x %s (rounds: %.1f / %.1f / %.1f)", what, best * 1e6, best / best_peer, peer_name,
              ratios.front(), ratios[ratios.size() / 2], ratios.back());
  const double ratio = best / best_peer;
  if (goal > 0) std::printf(" (goal <= %.0f x: %s)", goal, ratio <= goal ? "met" : "missed");
  std::printf("\n");
  return ratio;
}

// The same against a memset of the frame buffer.
template <class F>
double compare(const char* what, int runs, F f, double goal = 0) {
  return compare_with(what, runs, f, "memset", runs * 4 + 100, memset_frame_buffer, goal);
}

}  // namespace bench
