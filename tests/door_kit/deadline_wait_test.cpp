// A door waiting for a key may sleep until its next deadline instead of
// waking every few milliseconds: the limits and the status line must still
// come at the moments they come with short waits, on the fake clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"
#include "tests/support/fake_machine.h"

namespace {

using testing_support::exit_status_of;
using testing_support::FakeMachine;

std::string time_on_text() {
  const auto* cells = static_cast<const char*>(MK_FP(UIDISPLAYSEG, 0));
  std::string text;
  for (int i = 0; i < 3; ++i) text += cells[(23 * 80 + 76 + i) * 2];
  return text;
}

// Notes each new value of Time On on the status line as the door goes to
// sleep, and moves the fake clock by the wait's bound.
class Sleeper : public pc::Waiter {
 public:
  explicit Sleeper(testing_support::FakeClock& clock) : clock_(clock) {}
  void wait(const std::vector<int>&, unsigned max_ms) override {
    ++waits;
    const std::string shown = time_on_text();
    if (time_on.empty() || time_on.back().second != shown) time_on.emplace_back(clock_.now_us, shown);
    clock_.advance_ms(max_ms);
  }
  unsigned long waits = 0;
  std::vector<std::pair<std::uint64_t, std::string>> time_on;

 private:
  testing_support::FakeClock& clock_;
};

// Notes when the door first shows something and how many waits it took.
class Watcher : public EMULATORCLASS {
 public:
  Watcher(testing_support::FakeClock& clock, Sleeper& sleeper) : clock_(clock), sleeper_(sleeper) {}
  void PUTC(std::uint8_t) override {
    if (output_us == 0) {
      output_us = clock_.now_us;
      waits_before_output = sleeper_.waits;
    }
  }
  std::uint64_t output_us = 0;
  unsigned long waits_before_output = 0;

 private:
  testing_support::FakeClock& clock_;
  Sleeper& sleeper_;
};

struct Wait {
  int status = -1;
  double output_s = 0;
  unsigned long waits = 0;
  std::vector<std::pair<double, std::string>> time_on;
};

struct Scenario {
  const char* name;
  int minutes_left;
  std::uint64_t start_us;      // where the fake clock stands at logon
  std::uint32_t midnight_s;    // time of day at monotonic time 0
  int logoff_in_s = 0;         // a board's deadline this long after logon; 0: none
};

Wait wait_for_a_key(const Scenario& s, unsigned deadline_bound_ms) {
  FakeMachine m;
  Sleeper sleeper(m.clock);
  m.clock.now_us = s.start_us;
  m.clock.midnight_offset_s = s.midnight_s;
  m.wiring.waiter = &sleeper;
  m.wiring.deadline_bound_ms = deadline_bound_ms;
  m.reset();
  Watcher watcher(m.clock, sleeper);
  UIINITIALIZE();
  TERMINAL = &watcher;
  RECORD_LOGON_TIME();
  KZMINUTESLEFT = static_cast<std::int16_t>(s.minutes_left);
  if (s.logoff_in_s != 0) KZLOGOFFTIME = m.clock.utc_seconds() + s.logoff_in_s;
  Wait run;
  run.status = exit_status_of([] { KZGETCH(); });
  TERMINAL = nullptr;
  run.output_s = static_cast<double>(watcher.output_us - s.start_us) / 1e6;
  run.waits = watcher.waits_before_output;
  for (const auto& [us, text] : sleeper.time_on) run.time_on.emplace_back(static_cast<double>(us - s.start_us) / 1e6, text);
  return run;
}

TEST(DeadlineWait, LimitsAndStatusLineComeAtTheSameMomentsAsWithShortWaits) {
  const Scenario scenarios[] = {
      {"inactivity", 60, 1'000'000, 12 * 3600},
      {"time limit", 2, 1'000'000, 12 * 3600},
      {"logon in the middle of a second", 60, 1'234'567, 12 * 3600},
      {"inactivity across midnight", 60, 1'000'000, 86400 - 60 - 1},
      {"time limit across midnight", 1, 1'000'000, 86400 - 30 - 1},
      {"a deadline off the minutes on line", 2, 1'000'000, 12 * 3600, 95},
      {"a deadline across midnight", 2, 1'234'567, 86400 - 30 - 1, 100},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const Wait short_waits = wait_for_a_key(s, 0);
    const Wait deadline_waits = wait_for_a_key(s, 10'000);
    EXPECT_EQ(deadline_waits.status, short_waits.status);
    // Short waits are 10 ms long: they notice a deadline up to 10 ms after it.
    EXPECT_NEAR(deadline_waits.output_s, short_waits.output_s, 0.011);
    EXPECT_LE(deadline_waits.output_s, short_waits.output_s);
    ASSERT_EQ(deadline_waits.time_on.size(), short_waits.time_on.size());
    for (std::size_t i = 0; i < short_waits.time_on.size(); ++i) {
      EXPECT_EQ(deadline_waits.time_on[i].second, short_waits.time_on[i].second);
      EXPECT_NEAR(deadline_waits.time_on[i].first, short_waits.time_on[i].first, 0.011);
    }
    // Woken only at deadlines: never more than once a second.
    EXPECT_GT(short_waits.waits, 1000u);
    EXPECT_LE(deadline_waits.waits, static_cast<unsigned long>(deadline_waits.output_s));
  }
}

}  // namespace
