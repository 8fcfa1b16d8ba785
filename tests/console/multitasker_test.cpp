// Which multitasker the door finds, from the machine's answers, and how it
// gives up its time slice.
#include <gtest/gtest.h>

#include "console/console.h"
#include "platform/machine.h"
#include "tests/support/fake_machine.h"

using testing_support::FakeMachine;

namespace {

struct Answers {
  const char* name;
  int desqview;             // -1 absent
  std::uint8_t windows;     // AL from 0x2F/0x1600
  int dos_major, dos_minor;
  std::uint16_t expected;
};

TEST(Multitasker, DetectionOrderAndTieBreaks) {
  const Answers cases[] = {
      {"plain DOS 6", -1, 0x00, 6, 22, 0},
      {"DESQview", 0x0208, 0x00, 6, 22, 1},
      {"DESQview inside Windows", 0x0208, 0x03, 6, 22, 1},
      {"Windows enhanced", -1, 0x03, 6, 22, 2},
      {"Windows answer FF", -1, 0xFF, 6, 22, 2},
      {"multiplex 01 is not Windows", -1, 0x01, 6, 22, 0},
      {"multiplex 80 is not Windows", -1, 0x80, 6, 22, 0},
      {"OS/2 2.0", -1, 0x00, 20, 0, 3},
      {"OS/2 3.0 session", -1, 0x00, 20, 30, 4},
      {"OS/2 1.x", -1, 0x00, 10, 10, 0},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    m.settings.desqview_version = c.desqview;
    m.settings.windows_1600_answer = c.windows;
    m.settings.dos_version_major = c.dos_major;
    m.settings.dos_version_minor = c.dos_minor;
    m.reset();
    MULTITASKER_TYPE = 0;
    EXPECT_EQ(DETECT_MULTITASKER(), c.expected) << c.name;
    EXPECT_EQ(MULTITASKER_TYPE, c.expected) << c.name;
    // Detection asks, it never releases anything.
    EXPECT_TRUE(pc::machine().settings.multitasker_calls.empty()) << c.name;
  }
}

TEST(Multitasker, EachTypeReleasesItsOwnWay) {
  struct Release {
    std::uint16_t type;
    std::vector<std::uint32_t> calls;
  };
  const Release cases[] = {
      {1, {0x0015101A, 0x00151000, 0x00151025}},
      {2, {0x002F1680}},
      {3, {0x002F1680}},
      {4, {0x00F40001}},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    MULTITASKER_TYPE = c.type;
    TIMESLICE();
    EXPECT_EQ(pc::machine().settings.multitasker_calls, c.calls) << c.type;
  }
}

TEST(Multitasker, WithoutOneTheDoorWaitsForInputInsteadOfSpinning) {
  FakeMachine m;
  MULTITASKER_TYPE = 0;
  const auto waits = m.waiter.waits;
  TIMESLICE();
  EXPECT_EQ(m.waiter.waits, waits + 1);
  EXPECT_TRUE(pc::machine().settings.multitasker_calls.empty());
}

}  // namespace
