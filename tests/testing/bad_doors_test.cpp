// Doors that crash, hang or flood never hang a test: a wait fails at once
// when the door has ended, with its signal and its last screen; a door that
// never ends fails the wait at its bound and is killed with its test; a
// flood is read within bounded memory while the test types on.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "door_kit/doorkit.h"
#include "testing/gtest.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int crashing_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  KZPRINTF("About to fall over");
  delay(1);  // what is queued goes out first
  std::raise(SIGSEGV);
  return 0;
}

int hanging_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  KZPRINTF("Thinking forever");
  delay(1);  // what is queued goes out first
  for (;;) pause();
}

int flooding_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  const std::string line(79, 'x');
  for (;;) KZPRINTF("%s\n", line.c_str());
}

// Failures kept for the test to look at, instead of failing it.
class BadDoors : public ::testing::Test {
 protected:
  void SetUp() override {
    doortest::set_recording_name(::testing::UnitTest::GetInstance()->current_test_info()->name());
    doortest::set_failure_reporter([this](const std::string& message) { failures.push_back(message); });
  }
  void TearDown() override { doortest::report_to_googletest(); }
  std::vector<std::string> failures;
};

TEST_F(BadDoors, ACrashFailsTheWaitAtOnceWithTheSignalAndTheLastScreen) {
  doortest::Door door(doortest::entry(crashing_door).line(doortest::LineKind::raw_socket).timeout(20s));
  const auto start = Clock::now();
  EXPECT_FALSE(door.wait_for_text("a screen that never comes"));
  EXPECT_LT(Clock::now() - start, 10s) << "the wait ran to its bound";
  EXPECT_EQ(door.exit_now().signal, SIGSEGV);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("was killed by signal 11 (SIGSEGV)"), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("|About to fall over"), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find(".cast"), std::string::npos) << "names the recording: " << failures[0];
}

TEST_F(BadDoors, AHangingDoorFailsAtTheBoundAndIsKilledWithItsTest) {
  pid_t pid = -1;
  {
    doortest::Door door(doortest::entry(hanging_door).line(doortest::LineKind::telnet_socket));
    ASSERT_TRUE(door.wait_for_text("Thinking forever"));
    pid = door.pid();
    const auto start = Clock::now();
    EXPECT_EQ(door.wait_for_exit(300ms).how, doortest::Exit::How::running);
    EXPECT_GE(Clock::now() - start, 300ms);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("for the door to end"), std::string::npos) << failures[0];
  }
  EXPECT_EQ(kill(pid, 0), -1) << "the door outlived its test";
}

TEST_F(BadDoors, AFloodIsReadInBoundedMemoryAndTypingNeverBlocks) {
  doortest::Door door(doortest::entry(flooding_door).line(doortest::LineKind::raw_socket));
  // The door reads none of it: the kit keeps it and goes on.
  door.type(std::string(8 << 20, 'k'));
  const auto start = Clock::now();
  EXPECT_FALSE(door.wait_for_text("a screen that never comes", 2s));
  EXPECT_LT(Clock::now() - start, 6s);
  EXPECT_EQ(door.exit_now().how, doortest::Exit::How::running);
  EXPECT_GT(door.received().size(), 100'000u);
  EXPECT_LE(door.received().size(), 16u << 20);
}

}  // namespace
