// A door on the fake machine with a caller on COM1 over a scripted line and
// the real ANSI emulator on the local screen, for the sysop's chat and shell:
// both sides are scripted on the fake clock, the local screen is read from
// video memory and the caller's screen by feeding what the door sent to a
// libvterm terminal.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "platform/devices.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "platform/uart.h"
#include "tests/support/caller_screen.h"
#include "tests/support/fake_machine.h"

namespace caller_test {

// Busy loops (chat never idles) see time pass with every clock reading.
class SteppingClock : public testing_support::FakeClock {
 public:
  std::uint64_t monotonic_us() override { return now_us += 5; }
};

// Local keys, and looks at the door, at given times of the machine's clock.
class TimedKeys : public pc::KeySource {
 public:
  void poll() override {
    const std::uint64_t now = pc::machine().wiring.clock->monotonic_us();
    for (Event& e : events_) {
      if (e.done || e.at_us > now) continue;
      e.done = true;
      if (e.action) {
        e.action();
      } else {
        pc::bios_keyboard_push(e.word);
      }
    }
  }
  void add(std::uint64_t at_us, std::uint16_t word) { events_.push_back({at_us, word, {}, false}); }
  void add(std::uint64_t at_us, std::function<void()> action) { events_.push_back({at_us, 0, std::move(action), false}); }

 private:
  struct Event {
    std::uint64_t at_us;
    std::uint16_t word;
    std::function<void()> action;
    bool done;
  };
  std::vector<Event> events_;
};

struct RemoteDoor : ::testing::Test {
  testing_support::FakeMachine fake;
  SteppingClock stepping;
  TimedKeys keys;
  pc::ScriptedLine line;
  std::unique_ptr<KZANSIEMULATORCLASS> emulator = std::make_unique<KZANSIEMULATORCLASS>();

  // Power-on; may run again inside a test that goes through a table.
  void SetUp() override {
    keys = TimedKeys{};
    line = pc::ScriptedLine{};
    emulator = std::make_unique<KZANSIEMULATORCLASS>();
    fake.wiring.clock = &stepping;
    fake.wiring.key_sources = {&keys};
    fake.reset();
    testing_support::start_remote_session(line, emulator.get());
  }
  void TearDown() override { TERMINAL = nullptr; }

  std::uint64_t now_us() { return stepping.now_us; }
  // Text typed by the sysop `after_s` seconds from now; Escape, Enter and
  // the hot keys as their BIOS words.
  void sysop_types(double after_s, const std::string& text) {
    const auto at = now_us() + static_cast<std::uint64_t>(after_s * 1e6);
    for (char c : text) {
      keys.add(at, static_cast<std::uint16_t>((testing_support::scan_code_for(c) << 8) | static_cast<unsigned char>(c)));
    }
  }
  void sysop_presses(double after_s, std::uint16_t word) {
    keys.add(now_us() + static_cast<std::uint64_t>(after_s * 1e6), word);
  }
  // Runs `look` (reading the screens mid-session) `after_s` seconds from now.
  void at(double after_s, std::function<void()> look) {
    keys.add(now_us() + static_cast<std::uint64_t>(after_s * 1e6), std::move(look));
  }
  void caller_types(double after_s, const std::string& text) {
    line.send_at(now_us() + static_cast<std::uint64_t>(after_s * 1e6), text);
  }

  static const std::uint8_t* cells() { return static_cast<const std::uint8_t*>(MK_FP(UIDISPLAYSEG, 0)); }
  static std::uint8_t local_character(int row, int column) { return cells()[((row - 1) * 80 + column - 1) * 2]; }
  static int local_attribute(int row, int column) { return cells()[((row - 1) * 80 + column - 1) * 2 + 1]; }
  static std::string local_text(int row, int column = 1, int length = 80) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(local_character(row, column + i));
    return text;
  }
  // What the caller has been sent since `from` (an offset into line.received).
  std::string sent_since(std::size_t from) const { return line.received.substr(from); }
};

}  // namespace caller_test
