// The caller's window size for doors: the default, what the line was told
// (a telnet client's report, also when it changes), and the ANSI query with
// its answer, a missing answer and a malformed one.
#include <gtest/gtest.h>

#include <string>

#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "tests/support/fake_machine.h"
#include "tests/support/sized_line.h"

namespace {

using testing_support::SizedLine;

struct CallerSize : ::testing::Test {
  testing_support::FakeMachine machine;
  SizedLine line;
  KZANSIEMULATORCLASS emulator;
  void SetUp() override { testing_support::start_remote_session(line, &emulator); }
  void TearDown() override { TERMINAL = nullptr; }
};

TEST_F(CallerSize, DefaultUntilTheLineIsToldAndFollowsChanges) {
  EXPECT_EQ(KZCALLERSIZE(), 0);
  EXPECT_EQ(KZCALLERROWS, 24);
  EXPECT_EQ(KZCALLERCOLUMNS, 80);
  line.rows = 43;
  line.columns = 132;
  EXPECT_EQ(KZCALLERSIZE(), 1);
  EXPECT_EQ(KZCALLERROWS, 43);
  EXPECT_EQ(KZCALLERCOLUMNS, 132);
  line.rows = 30;
  line.columns = 100;
  KZCALLERSIZE();
  EXPECT_EQ(KZCALLERROWS * 1000 + KZCALLERCOLUMNS, 30100);
  EXPECT_EQ(line.received, "") << "nothing is sent to the caller";
}

// Where the size comes from, first found first: the line (a telnet
// client's report, a pty's window), the board's LINES and COLUMNS, the
// drop file's. Each is there without a word to the caller.
TEST_F(CallerSize, TheLineBeforeTheEnvironmentBeforeTheDropFile) {
  SET_CALLER_SIZE(50, 132);
  EXPECT_EQ(KZCALLERSIZE(), 1);
  EXPECT_EQ(KZCALLERROWS * 1000 + KZCALLERCOLUMNS, 50132);
  machine.wiring.environment_rows = 25;
  machine.wiring.environment_columns = 80;
  machine.reset();
  testing_support::start_remote_session(line, &emulator);
  SET_CALLER_SIZE(50, 132);
  EXPECT_EQ(KZCALLERSIZE(), 1);
  EXPECT_EQ(KZCALLERROWS * 1000 + KZCALLERCOLUMNS, 25080);
  line.rows = 43;
  line.columns = 100;
  EXPECT_EQ(KZCALLERSIZE(), 1);
  EXPECT_EQ(KZCALLERROWS * 1000 + KZCALLERCOLUMNS, 43100);
  EXPECT_EQ(line.received, "");
}

// The door's bytes; after the query's 'n' the terminal answers with `answer`.
std::string answer;
void answer_query(pc::ScriptedLine& l, std::uint8_t byte) {
  if (byte == 'n') l.send(answer);
}

TEST_F(CallerSize, AnsiQueryAsksTheTerminal) {
  const struct {
    const char* name;
    std::string reply;
    int result, rows, columns;
  } cases[] = {
      {"answered", "\x1b[50;132R", 1, 50, 132},
      {"keys typed before the answer", "ab\x1b[40;90R", 1, 40, 90},
      {"no answer", "", 0, 24, 80},
      {"malformed", "\x1b[50R", 0, 24, 80},
      {"too large", "\x1b[5000;80R", 0, 24, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RESET_CALLER_SIZE();
    line.received.clear();
    answer = c.reply;
    line.on_byte = answer_query;
    const std::uint64_t start = machine.clock.now_us;
    EXPECT_EQ(KZASKCALLERSIZE(), c.result);
    EXPECT_EQ(KZCALLERROWS, c.rows);
    EXPECT_EQ(KZCALLERCOLUMNS, c.columns);
    EXPECT_EQ(line.received, "\x1b" "7\x1b[s\x1b[999;999H\x1b[6n\x1b[u\x1b" "8");
    if (c.reply.empty()) {
      EXPECT_LT(machine.clock.now_us - start, 2'500'000u) << "waits about a second";
    }
  }
}

TEST(CallerSizeLocal, LocalSessionKeepsTheDefaultAndSendsNothing) {
  testing_support::FakeMachine machine;
  EXPECT_EQ(KZASKCALLERSIZE(), 0);
  EXPECT_EQ(KZCALLERROWS * 1000 + KZCALLERCOLUMNS, 24080);
}

}  // namespace
