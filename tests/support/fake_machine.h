// A PC model for tests: a fake clock that only moves when the door waits,
// headless standard streams captured in memory, scripted keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/line.h"
#include "platform/machine.h"
#include "platform/pc.h"

class EMULATORCLASS;

namespace testing_support {

// A call of the mouse driver (interrupt 0x33) with AX = function.
inline REGS mouse_call(std::uint16_t function) {
  REGS r{};
  r.x.ax = function;
  int86(0x33, &r, &r);
  return r;
}

class FakeClock : public pc::Clock {
 public:
  std::uint64_t monotonic_us() override { return now_us; }
  pc::TimeOfDay time_of_day() override;
  std::int64_t utc_seconds() override { return utc_at_zero_s + static_cast<std::int64_t>(now_us / 1'000'000); }
  void sleep_us(std::uint64_t us) override { now_us += us; }
  void advance_ms(std::uint64_t ms) { now_us += ms * 1000; }
  // Time of day at monotonic time 0, in seconds since midnight.
  std::uint32_t midnight_offset_s = 12 * 3600;
  // UTC at monotonic time 0: 2026-08-29 12:00:00, the same time of day.
  std::int64_t utc_at_zero_s = 1'788'004'800;
  std::uint64_t now_us = 1'000'000;
};

// An idle wait moves the fake clock by the bound instead of sleeping.
class FakeWaiter : public pc::Waiter {
 public:
  explicit FakeWaiter(FakeClock& clock) : clock_(clock) {}
  void wait(const std::vector<int>&, unsigned max_ms) override {
    clock_.advance_ms(max_ms);
    ++waits;
  }
  unsigned long waits = 0;

 private:
  FakeClock& clock_;
};

// Standard output captured; standard input from a script.
class CapturedStreams : public pc::StandardStreams {
 public:
  void write(const char* data, std::size_t size) override { output.append(data, size); }
  int read_byte() override;
  std::string output;
  std::string input;
  std::size_t input_position = 0;
  bool input_ends = true;  // -2 after the script, else -1 forever
};

// Resets the PC model headless with the fakes above and the door kit's
// globals to their initial values. Access the parts through the members.
struct FakeMachine {
  FakeClock clock;
  FakeWaiter waiter{clock};
  CapturedStreams streams;
  pc::Wiring wiring;
  pc::TestSettings settings;

  explicit FakeMachine(const std::string& adapter = "vga");
  // Re-applies `wiring` and `settings` (after a test changed one) and resets.
  void reset();
  // Queues BIOS key words as if typed on the local keyboard.
  void type_keys(const std::vector<std::uint16_t>& words);
  void type_text(const std::string& text);  // each byte with its scan code
};

// A call on COM1 over `line` as start-up leaves a remote session: the port
// open at 38400 bit/s, `emulator` in TERMINAL, the logon time now, the
// screen blank with the cursor home. Call after the machine's reset.
void start_remote_session(pc::Line& line, EMULATORCLASS* emulator);

// Scan code of an ASCII key, as a PC keyboard reports it (0 if none).
std::uint8_t scan_code_for(char c);

// Runs `body` and returns the exit status it ended with through dos_exit,
// or -1 when it returned normally.
template <typename F>
int exit_status_of(F&& body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    return e.status;
  }
  return -1;
}

}  // namespace testing_support
