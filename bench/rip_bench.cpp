// RIPscrip rendering speed, headless: whole scenes (text, fills, polygons,
// Bezier curves, stroked fonts) and plain text through the text window.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "emulation/rip/rip_emulator.h"
#include "host/offline_machine.h"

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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int, char** argv) {
  host::OfflineMachine machine;
  std::error_code ec;
  if (!std::filesystem::exists("ZYNRIP.FNT"))
    std::filesystem::current_path(std::filesystem::absolute(argv[0]).parent_path().parent_path(), ec);
  RIPEMULATORCLASS rip;
  rip.ENABLE();

  const std::string bytes = scene();
  int scenes = 0;
  auto start = std::chrono::steady_clock::now();
  do {
    for (unsigned char c : bytes) rip.PUTC(c);
    ++scenes;
  } while (seconds_since(start) < 2.0);
  double elapsed = seconds_since(start);
  std::printf("RIP scene of %zu bytes: %.1f scenes/s, %.2f MB/s\n", bytes.size(), scenes / elapsed,
              scenes * bytes.size() / elapsed / 1e6);

  const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789.\r\n";
  long characters = 0;
  start = std::chrono::steady_clock::now();
  do {
    for (int i = 0; i < 1000; ++i)
      for (unsigned char c : text) rip.PUTC(c);
    characters += 1000L * static_cast<long>(text.size());
  } while (seconds_since(start) < 2.0);
  elapsed = seconds_since(start);
  std::printf("Text window (8 x 8, wrapping and scrolling): %.0f characters/s\n", characters / elapsed);
  rip.DISABLE();
  return 0;
}
