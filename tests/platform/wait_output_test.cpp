// Every way the door waits first hands the lines' queued output to the
// host, so a prompt reaches the caller before the wait, not after it; and a
// wait lasts until the door's deadline only when nothing must be polled.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "platform/dos.h"
#include "platform/line.h"
#include "platform/pointer.h"
#include "platform/uart.h"
#include "tests/support/fake_machine.h"

namespace {

using testing_support::FakeClock;
using testing_support::FakeMachine;

// Holds the door's bytes the way the host's lines do (until the next poll
// or until they are handed over) and stamps each with the time it left.
struct HoldingLine : pc::ScriptedLine {
  std::string held;
  std::string sent;
  std::vector<std::uint64_t> sent_at_us;

  std::size_t write(const std::uint8_t* data, std::size_t size) override {
    held.append(reinterpret_cast<const char*>(data), size);
    return size;
  }
  void poll() override { send_queued(); }
  void send_queued() override {
    for (char c : held) {
      sent.push_back(c);
      sent_at_us.push_back(pc::machine().wiring.clock->monotonic_us());
    }
    held.clear();
  }
};

// Notes what was still held whenever the door went to sleep.
struct WatchingWaiter : pc::Waiter {
  FakeClock& clock;
  HoldingLine& line;
  std::vector<std::string> held_at_waits;
  WatchingWaiter(FakeClock& c, HoldingLine& l) : clock(c), line(l) {}
  void wait(const std::vector<int>&, unsigned max_ms) override {
    held_at_waits.push_back(line.held);
    clock.advance_ms(max_ms);
  }
};

struct WaitOutput : ::testing::Test {
  FakeMachine fake;
  HoldingLine line;
  WatchingWaiter waiter{fake.clock, line};
  std::string held_at_shell = "(shell not run)";

  void SetUp() override {
    fake.wiring.waiter = &waiter;
    fake.wiring.run_shell = [this] {
      held_at_shell = line.held;
      return 0;
    };
    fake.reset();
    pc::attach_com_port(1, &line);
  }
  void door_writes(const std::string& text) {
    line.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
};

TEST_F(WaitOutput, EveryWaitSendsWhatTheDoorWroteBeforeIt) {
  const struct {
    const char* name;
    std::function<void()> wait;
  } waits[] = {
      {"idle wait", [] { platform_idle(); }},
      {"delay", [] { delay(250); }},
      {"delay shorter than the idle bound", [] { delay(3); }},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.name);
    waiter.held_at_waits.clear();
    line.sent.clear();
    door_writes("Press any key...");
    w.wait();
    ASSERT_FALSE(waiter.held_at_waits.empty());
    for (const std::string& held : waiter.held_at_waits) EXPECT_EQ(held, "");
    EXPECT_EQ(line.sent, "Press any key...");
  }
}

TEST_F(WaitOutput, TheCallerHearsOfTheShellBeforeItRuns) {
  door_writes("Your sysop has dropped to DOS.....");
  EXPECT_EQ(dos_run_shell(), 0);
  EXPECT_EQ(held_at_shell, "");
  EXPECT_EQ(line.sent, "Your sysop has dropped to DOS.....");
}

TEST_F(WaitOutput, ModemStringBytesLeaveFiftyMillisecondsApart) {
  fake.reset();
  pc::attach_com_port(1, &line);
  KZBAUDRATE = 38400;
  KZSERIALPORT = 1;
  KZCOMMOPEN(1);
  KZCOMMSETPORT(38400, 8, 0, 1);
  line.send_queued();
  line.sent.clear();
  line.sent_at_us.clear();

  const std::uint64_t start = fake.clock.now_us;
  KZCOMMMODEMSTRING("AT^M");
  EXPECT_EQ(line.sent, "AT\r");
  EXPECT_EQ(line.sent_at_us, (std::vector<std::uint64_t>{start, start + 50'000, start + 100'000}));
}

}  // namespace

namespace {

// A line that wakes waits by itself (a descriptor, losses counted), with
// output left over when the host was full.
struct WakingLine : pc::ScriptedLine {
  WakingLine() { counts_losses = true; }
  int wait_fd() const override { return 0; }
  bool holds_output() const override { return left_over; }
  int output_wait_fd() const override { return left_over ? 7 : -1; }
  bool left_over = false;
};

struct PartialKeys : pc::KeySource {
  void poll() override {}
  bool needs_poll_soon() const override { return holding; }
  bool holding = false;
};

struct BoundWaiter : pc::Waiter {
  std::vector<unsigned> bounds;
  void wait(const std::vector<int>&, unsigned max_ms) override { bounds.push_back(max_ms); }
};

// Records the descriptors each wait watches for room; the fake clock moves
// by the bound.
struct RoomWaiter : pc::Waiter {
  explicit RoomWaiter(FakeClock& fake_clock) : clock(fake_clock) {}
  void wait(const std::vector<int>& fds, unsigned max_ms) override { wait_or_writable(fds, {}, max_ms); }
  void wait_or_writable(const std::vector<int>&, const std::vector<int>& fds, unsigned max_ms) override {
    writable.push_back(fds);
    clock.advance_ms(max_ms);
  }
  FakeClock& clock;
  std::vector<std::vector<int>> writable;  // of each wait
};

// A wait while a line holds output the host could not take also ends when
// the host can take more, in an idle wait and in delay() alike.
TEST(DeadlineWaits, HeldOutputAlsoEndsTheWaitWhenTheHostTakesMore) {
  for (const bool left_over : {false, true}) {
    SCOPED_TRACE(left_over ? "output held" : "nothing held");
    FakeMachine fake;
    RoomWaiter waiter(fake.clock);
    WakingLine line;
    line.left_over = left_over;
    fake.wiring.waiter = &waiter;
    fake.wiring.idle_bound_ms = 100;
    fake.reset();
    pc::attach_com_port(1, &line);
    platform_idle();
    delay(30);
    const std::vector<int> expected = left_over ? std::vector<int>{7} : std::vector<int>{};
    ASSERT_FALSE(waiter.writable.empty());
    for (const auto& fds : waiter.writable) EXPECT_EQ(fds, expected);
  }
}

TEST(DeadlineWaits, ShortBoundWhileSomethingMustBePolled) {
  const struct {
    const char* name;
    bool partial_key, left_over, line_without_descriptor, unsettled_poller, unread_click;
    unsigned expected_ms;
  } cases[] = {
      {"nothing to poll: until the deadline", false, false, false, false, false, 5000},
      {"half a key held", true, false, false, false, false, 100},
      {"output the host has not taken", false, true, false, false, false, 100},
      {"a line that must be polled", false, false, true, false, false, 100},
      {"a poller not settled yet", false, false, false, true, false, 100},
      {"a click's release not read yet", false, false, false, false, true, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine fake;
    BoundWaiter waiter;
    PartialKeys keys;
    WakingLine line;
    pc::ScriptedLine polled_line;
    keys.holding = c.partial_key;
    line.left_over = c.left_over;
    fake.wiring.waiter = &waiter;
    fake.wiring.idle_bound_ms = 100;
    fake.wiring.deadline_bound_ms = 10'000;
    fake.wiring.key_sources.push_back(&keys);
    fake.reset();
    pc::attach_com_port(1, &line);
    if (c.line_without_descriptor) pc::attach_com_port(2, &polled_line);
    if (c.unsettled_poller) pc::poll_again_soon();
    if (c.unread_click) {
      pc::set_pointer_state(10, 10, 1);
      pc::set_pointer_state(10, 10, 0);
    }
    // The fake clock stands at 12:00:01.00: five seconds to the deadline.
    const dostime_t deadline{12, 0, 6, 0};
    platform_idle_deadline(&deadline);
    platform_idle();
    platform_idle();  // the deadline served the first wait only
    EXPECT_EQ(waiter.bounds, (std::vector<unsigned>{c.expected_ms, 100}));
  }
}

}  // namespace
