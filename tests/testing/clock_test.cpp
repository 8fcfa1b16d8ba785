// The test's clock: the caller's time, inactivity and the time of day move
// when the test says, the door's own pauses pass at once by moving it on,
// and a door that is handed something else in its place refuses to start.
#include <gtest/gtest.h>

#include "testing/gtest.h"

namespace {

using namespace std::chrono_literals;
using doortest::Door;

class TestClock : public doortest::DoorTest {
 protected:
  Door& quellix(doortest::DoorOptions options = {}) {
    return start(options.program(QUELLIX_BINARY_DIR "/quellix").line(doortest::LineKind::raw_socket));
  }
};

// The second before the notice and the exit procedure's second are the
// door's own pauses: the clock is ahead by them, not the test's wait.
TEST_F(TestClock, UsedUpTimeEndsTheSessionAndItsPausesMoveTheClock) {
  Door& door = quellix(doortest::DoorOptions().drop(doortest::DropFile::door_sys().minutes(20)));
  ASSERT_TRUE(door.wait_for_text("Please try again later!"));
  door.clock().advance_minutes(20);
  ASSERT_TRUE(door.wait_for_text("Sorry, your time has expired!"));
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
  EXPECT_GE(door.clock().ahead(), 20min + 2s);
  EXPECT_LT(door.clock().ahead(), 20min + 3s);
}

// quellix-serve hands the test's clock on to the door it starts: the time
// its BBSDEV.DRP allows runs out when the test says.
TEST_F(TestClock, ADoorOfTheDoorServerRunsOnTheTestsClockToo) {
  Door& door = start(doortest::program(QUELLIX_BINARY_DIR "/quellix")
                         .line(doortest::LineKind::rlogin)
                         .serve_options({"--minutes", "20"}));
  ASSERT_TRUE(door.wait_for_text("Please try again later!"));
  door.clock().advance_minutes(20);
  ASSERT_TRUE(door.wait_for_text("Sorry, your time has expired!"));
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
  EXPECT_GE(door.clock().ahead(), 20min + 2s);
  EXPECT_LT(door.clock().ahead(), 20min + 3s);
}

// Three marks of more than a minute each without a key, each one shown on
// the status line as a minute more on and a minute less left.
TEST_F(TestClock, ThreeQuietMinutesEndTheSessionOneMarkAtATime) {
  Door& door = quellix();
  ASSERT_TRUE(door.wait_for_text("Please try again later!"));
  doortest::Sysop& sysop = door.sysop();
  for (int minute = 1; minute <= 2; ++minute) {
    door.clock().advance(61s);
    const std::string left = "Time Left:  " + std::to_string(60 - minute);
    ASSERT_TRUE(door.wait_until([&] { return sysop.status_line().find(left) != std::string::npos; }, left));
    EXPECT_FALSE(door.screen().contains("Keyboard input time has expired!"));
  }
  door.clock().advance(61s);
  ASSERT_TRUE(door.wait_for_text("Keyboard input time has expired!"));
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
}

TEST_F(TestClock, TimeOnCountsAcrossMidnight) {
  Door& door = quellix(doortest::DoorOptions().start_time(23, 58, 30));
  ASSERT_TRUE(door.wait_for_text("Please try again later!"));
  doortest::Sysop& sysop = door.sysop();
  door.clock().advance(5min + 10s);
  ASSERT_TRUE(door.wait_until([&] { return sysop.status_line().find("Time On  :   5") != std::string::npos; },
                              "five minutes on after midnight"));
}

// A board's stray variable, or a descriptor that is not a test's clock,
// never gives a production door a clock of somebody else's.
TEST_F(TestClock, ADoorRefusesAnythingButATestsClock) {
  for (const char* value : {"0,1", "3", "x,y"}) {
    SCOPED_TRACE(value);
    Door& door = quellix(doortest::DoorOptions().real_clock().env("DOORKIT_TEST_CLOCK", value));
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 1));
    EXPECT_NE(door.messages().find("DOORKIT_TEST_CLOCK"), std::string::npos) << door.messages();
    EXPECT_FALSE(door.screen().contains("Sorry..."));
  }
}

}  // namespace
