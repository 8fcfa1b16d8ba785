// RIPscrip rendering speed, headless: whole scenes (text, fills, polygons,
// Bezier curves, stroked fonts) and plain text through the text window,
// beside a memset of the frame buffer (bench/frame_buffer_peer.h). An
// optional argument scales the number of runs in percent, for callgrind.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/frame_buffer_peer.h"
#include "emulation/rip/rip_emulator.h"
#include "host/wiring/offline_machine.h"

namespace {

std::string meganum(int v) {
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return {digits[(v / 36) % 36], digits[v % 36]};
}

template <typename... T>
std::string nums(T... v) {
  return (meganum(v) + ...);
}

// About 40 KB of RIPscrip mixing every kind of command the scenes use.
std::string scene() {
  std::string s = "!|*\r\n";
  for (int i = 0; s.size() < 40000; ++i) {
    const int x = (i * 37) % 600, y = (i * 53) % 320, c = 1 + i % 15;
    s += "!|c" + meganum(c) + "|S" + meganum(1 + i % 11) + meganum(15 - c % 15) + "|B" + nums(x, y, x + 30, y + 20);
    s += "|p" + meganum(4) + nums(x, y, x + 40, y + 5, x + 35, y + 30, x + 5, y + 25);
    s += "|Z" + nums(x, y, x + 60, y - 40, x + 90, y + 60, x + 120, y) + meganum(24);
    s += "|o" + nums(x + 15, y + 15, 12, 8) + "|L" + nums(0, y, 639, 349 - y);
    s += "|Y" + nums(i % 5, 0, 1 + i % 3, 0) + "|@" + nums(x, y) + "RIPscrip\r\n";
    s += "Text between the lines, scene " + std::to_string(i) + "\r\n";
  }
  return s;
}

// A board's main menu, one screen: a title, a pie chart of the message
// areas with a legend of oval slices, eight bevelled buttons, each with a
// clock-face icon (a circle and a slice), and a frame of arcs.
std::string menu_scene() {
  std::string s = "!|*|S0101|B" + nums(0, 0, 639, 349) + "|S0108|B" + nums(0, 0, 639, 40);
  s += "|c0F|Y" + nums(1, 0, 3, 0) + "|@" + nums(180, 4) + "Quellix Main Menu";
  const int cuts[] = {0, 62, 115, 170, 228, 281, 322, 360};
  for (int i = 0; i + 1 < 8; ++i) {
    s += "|c0F|S" + meganum(1 + i % 11) + meganum(2 + i) + "|I" + nums(170, 190, cuts[i], cuts[i + 1], 90);
    s += "|S" + meganum(1) + meganum(2 + i) + "|i" + nums(40, 270 + i * 10, 20, 70, 14, 6);
  }
  s += "|c0E|A" + nums(170, 190, 0, 180, 98) + "|V" + nums(170, 190, 180, 360, 98, 76);
  // Centred labels, bevelled, a mouse field each, the hot key underlined.
  s += "|1B" "0000" "02" "02RM" "02" "0F" "00" "0F" "08" "07" "00" "00" "0E" "09" "000000";
  const char* labels[] = {"Messages", "Files", "Doors", "Bulletins", "Who's on", "Chat", "Settings", "Goodbye"};
  for (int i = 0; i < 8; ++i) {
    const int y = 60 + i * 34;
    s += "|1U" + nums(380, y, 600, y + 24) + meganum(65 + i) + "00" + "<>" + labels[i] + "<>" + labels[i][0] + "^M";
    s += "|c0F|S0109|C" + nums(355, y + 12, 11) + "|I" + nums(355, y + 12, 90, 90 + 45 * (i + 1), 10);
  }
  return s + "\r\n";
}

RIPEMULATORCLASS* rip;
std::string scene_bytes;
const std::string text_line = "The quick brown fox jumps over the lazy dog, 0123456789.\r\n";

[[gnu::noinline]] void bench_scene(int) {
  for (unsigned char c : scene_bytes) rip->PUTC(c);
}

std::string menu_bytes;

[[gnu::noinline]] void bench_menu(int) {
  for (unsigned char c : menu_bytes) rip->PUTC(c);
}

// What the scene's text window costs at each scroll, before the new row's
// spaces are painted.
[[gnu::noinline]] void bench_scroll(int) { pc::ega_scroll_up(0, 0, pc::EGA_WIDTH - 1, 42 * 8 - 1, 8); }

[[gnu::noinline]] void bench_text_window(int) {
  for (unsigned char c : text_line) rip->PUTC(c);
}

}  // namespace

int main(int argc, char** argv) {
  host::OfflineMachine machine;
  std::error_code ec;
  if (!std::filesystem::exists("ZYNRIP.FNT"))
    std::filesystem::current_path(std::filesystem::absolute(argv[0]).parent_path().parent_path(), ec);
  RIPEMULATORCLASS emulator;
  rip = &emulator;
  rip->ENABLE();
  auto runs = [&](int n) { return bench::scaled_runs(argc, argv, n); };
  const double memset_s = bench::memset_seconds(runs(2000));

  scene_bytes = scene();
  char what[64];
  std::snprintf(what, sizeof what, "RIP scene of %zu bytes", scene_bytes.size());
  bench::compare(what, runs(200), bench_scene, 600);
  menu_bytes = menu_scene();
  std::snprintf(what, sizeof what, "RIPscrip menu scene of %zu bytes", menu_bytes.size());
  bench::compare(what, runs(1000), bench_menu, 250);

  // The scroll as the ring does it, and by copying the rows.
  const double ring_s = bench::seconds_per_run(runs(20000), bench_scroll);
  pc::set_frame_ring_allowed(false);
  const double copy_s = bench::seconds_per_run(runs(2000), bench_scroll);
  pc::set_frame_ring_allowed(true);
  std::printf("Scroll of the full-screen text window by 8 rows: %.2f us = %.2f x memset (copying the rows: %.2f x)\n",
              ring_s * 1e6, ring_s / memset_s, copy_s / memset_s);

  const double line_s = bench::seconds_per_run(runs(20000), bench_text_window);
  std::printf("Text window (8 x 8, wrapping and scrolling): %.0f characters/s\n", text_line.size() / line_s);
  rip->DISABLE();
  return 0;
}
