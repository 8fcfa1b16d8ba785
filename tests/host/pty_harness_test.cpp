#include "tests/support/pty_harness.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

namespace {

using testing_support::PtySession;
using namespace std::chrono_literals;

std::unique_ptr<PtySession> shell(const std::string& script) { return PtySession::run("/bin/sh", {"-c", script}); }

TEST(PtyHarness, ScreenShowsTextColoursAndCursor) {
  auto s = shell("printf '\\033[2J\\033[H\\033[31;44mhi\\033[0m\\033[5;10Hat\\342\\225\\224'; exit 3");
  ASSERT_NE(s, nullptr);
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 3);

  const auto h = s->cell(0, 0);
  EXPECT_EQ(h.text, "h");
  EXPECT_EQ(h.foreground, 1);
  EXPECT_EQ(h.background, 4);
  EXPECT_EQ(s->cell(0, 2).foreground, -1);  // reset to the terminal's default
  EXPECT_EQ(s->row_text(4), "         at\u2554");
  EXPECT_EQ(s->cell(4, 11).code, U'\u2554');
  EXPECT_EQ(s->cursor_row(), 4);
  EXPECT_EQ(s->cursor_column(), 12);
  EXPECT_EQ(s->screen_text(), "hi\n\n\n\n         at\u2554");
}

TEST(PtyHarness, TypedBytesReachTheProgramAndTerminalIsSane) {
  auto s = shell("printf 'ready\\n'; read line; printf 'got:%s\\n' \"$line\"");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("ready"));
  s->write("abc\r");
  EXPECT_TRUE(s->wait_for_text("got:abc"));
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(s->terminal_sane());
}

TEST(PtyHarness, SeesATerminalLeftRaw) {
  auto s = shell("stty raw -echo");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_exit().has_value());
  EXPECT_FALSE(s->terminal_sane());
}

TEST(PtyHarness, FunctionChildGetsTheTerminalSizeAndEnvironment) {
  auto s = PtySession::run_function(
      [] {
        std::printf("%s %s\n", std::getenv("TERM"), std::getenv("EXTRA"));
        return 7;
      },
      {{"EXTRA", "yes"}}, 10, 40);
  ASSERT_NE(s, nullptr);
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 7);
  EXPECT_EQ(s->row_text(0), "xterm-256color yes");
  EXPECT_EQ(s->rows(), 10);
  EXPECT_EQ(s->columns(), 40);
}

TEST(PtyHarness, ReportsSignalMissingProgramAndTimeout) {
  auto killed = PtySession::run_function([] { return raise(SIGTERM); });
  ASSERT_NE(killed, nullptr);
  const auto by_signal = killed->wait_exit();
  ASSERT_TRUE(by_signal.has_value());
  EXPECT_FALSE(by_signal->exited);
  EXPECT_EQ(by_signal->signal, SIGTERM);

  auto missing = PtySession::run("/nonexistent/program", {});
  ASSERT_NE(missing, nullptr);
  const auto not_run = missing->wait_exit();
  ASSERT_TRUE(not_run.has_value());
  EXPECT_EQ(not_run->code, 127);

  auto sleeper = shell("sleep 5");
  ASSERT_NE(sleeper, nullptr);
  EXPECT_FALSE(sleeper->wait_exit(100ms).has_value());
  EXPECT_FALSE(sleeper->wait_for_text("never", 50ms));
}

}  // namespace
