// An enabled RIP emulator on the fake PC, with ways to send it RIP lines,
// look at the screen, click the mouse and read the click queue.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "emulation/rip/rip_emulator.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/pointer.h"
#include "tests/support/fake_machine.h"

// A clock that moves a millisecond at every look, so device polls run while
// the emulator busy-waits for the mouse button to come up.
class TickingClock : public testing_support::FakeClock {
 public:
  std::uint64_t monotonic_us() override { return now_us += 1000; }
};

// A MegaNum of `width` digits.
inline std::string mega(long value, int width = 2) {
  std::string digits(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value /= 36) digits[static_cast<std::size_t>(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % 36];
  return digits;
}

class RipUiTest : public ::testing::Test {
 protected:
  RipUiTest() {
    machine.wiring.clock = &clock;
    pc::set_mouse_present(true);
    machine.reset();
  }
  void SetUp() override {
    // ENABLE reads ZYNRIP.FNT from the current directory.
    std::filesystem::current_path(QUELLIX_BINARY_DIR);
    rip.ENABLE();
    ASSERT_NE(rip.MOUSEFIELDS, nullptr);
  }
  void TearDown() override {
    rip.DISABLE();
    if (!icon_folder.empty()) std::filesystem::remove_all(icon_folder);
  }

  void send(const std::string& bytes) {
    for (char c : bytes) rip.PUTC(static_cast<std::uint8_t>(c));
  }
  // One RIP line of "|"-separated commands.
  void rip_line(const std::string& commands) { send("!|" + commands + "\n"); }

  static int px(int x, int y) { return pc::ega_screen().pixels[y * pc::EGA_WIDTH + x]; }
  static int count(int color, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) n += px(x, y) == color;
    return n;
  }

  std::string queued() {
    std::string bytes;
    while (rip.MBHIT()) bytes += static_cast<char>(rip.GETMB());
    return bytes;
  }
  // Left button down at (x, y) for one poll of the emulator, then up, and
  // the release read too, so the next click starts from a released button.
  void click(int x, int y) {
    pc::set_pointer_state(x, y, 1);
    rip.CHECKFORMOUSEHIT();
    pc::set_pointer_state(x, y, 0);
    read_every_button_change();
  }
  // The driver reports each change once; two equal reads in a row mean none
  // is left unread.
  static void read_every_button_change() {
    auto read = [] {
      REGS r{};
      r.x.ax = 3;
      int86(0x33, &r, &r);
      return r;
    };
    REGS previous = read(), r = read();
    while (r.x.bx != previous.x.bx || r.x.cx != previous.x.cx || r.x.dx != previous.x.dx) {
      previous = r;
      r = read();
    }
  }
  // Runs `while_held` once while the emulator waits for the release, then
  // lets the button up. The wait is recognised as many device polls in a row
  // with the button down and the pointer shown as before the click: the
  // drawing of the feedback hides the pointer, the wait only reads the mouse.
  void release_after(std::function<void()> while_held) {
    const int baseline = pc::pointer_state().shown;
    auto quiet_polls = std::make_shared<int>(0);
    machine.wiring.pollers = {[baseline, quiet_polls, while_held] {
      const pc::PointerState& p = pc::pointer_state();
      if (!(p.buttons & 1)) return;
      *quiet_polls = p.shown == baseline ? *quiet_polls + 1 : 0;
      if (*quiet_polls == 20) {
        while_held();
        pc::set_pointer_state(p.x, p.y, 0);
      }
    }};
    pc::add_poller(machine.wiring.pollers.front());
  }

  // ICONPATH pointed at a new empty folder; returns the folder.
  std::filesystem::path use_icon_folder() {
    icon_folder = std::filesystem::temp_directory_path() /
                  ("quellix-icons-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(icon_folder);
    std::filesystem::create_directories(icon_folder);
    const std::string prefix = icon_folder.string() + "/";
    dos_free(rip.ICONPATH);
    rip.ICONPATH = static_cast<char*>(dos_malloc(prefix.size() + 1));
    std::memcpy(rip.ICONPATH, prefix.c_str(), prefix.size() + 1);
    return icon_folder;
  }
  static std::vector<char> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write_file(const std::filesystem::path& p, const std::vector<char>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  TickingClock clock;
  testing_support::FakeMachine machine;
  RIPEMULATORCLASS rip;
  std::filesystem::path icon_folder;
};
