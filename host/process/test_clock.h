// The time a test gives a door: a page of shared memory the test writes and
// the door reads, handed to the door as a sealed memfd with a wake-up
// eventfd (DOORKIT_TEST_CLOCK=CLOCK_FD,WAKE_FD). A door honours it only when
// the first descriptor really is such a page: sealed, of this size, with
// this magic, which no board hands over by accident.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace host {

struct TestClockPage {
  static constexpr std::uint64_t MAGIC = 0x6b636f6c63747164;  // "dqtclock"
  std::uint64_t magic;
  // Added to the machine's monotonic time: what the test and the door's
  // pauses moved the clock on by.
  std::atomic<std::int64_t> ahead_us;
  // Time of day = (monotonic time + ahead_us + day_offset_us) within a day.
  std::atomic<std::int64_t> day_offset_us;
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

constexpr std::int64_t US_PER_DAY = 86'400'000'000LL;

// The machine's monotonic time, as both sides read it.
std::int64_t machine_monotonic_us();

// The door's side: a clock that runs with the machine's, moved on by the
// test, which takes the door's pauses by moving on too.
class SharedTestClock : public pc::Clock {
 public:
  SharedTestClock(TestClockPage* page, int wake_fd) : page_(page), wake_fd_(wake_fd) {}
  std::uint64_t monotonic_us() override;
  pc::TimeOfDay time_of_day() override;
  // The machine's UTC, moved on as far as the test moved the clock.
  std::int64_t utc_seconds() override;
  void sleep_us(std::uint64_t us) override;
  bool pause_us(std::uint64_t us) override;
  // Readable when the test moved the clock; drain() empties it.
  int wake_fd() const { return wake_fd_; }
  void drain();

 private:
  TestClockPage* page_;
  int wake_fd_;
};

// The clock on the descriptors a DOORKIT_TEST_CLOCK value names; null with
// `error` set when they are not a test's clock.
std::unique_ptr<SharedTestClock> open_test_clock(int clock_fd, int wake_fd, std::string& error);

}  // namespace host
