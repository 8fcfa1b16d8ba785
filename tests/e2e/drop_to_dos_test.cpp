// Alt-D in the door binary at a terminal: a real shell gets the terminal,
// and after `exit` the door's screen is back and the door still takes keys.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;

TEST(DropToDosAtATerminal, ShellRunsCommandsAndTheDoorComesBack) {
  ASSERT_EQ(::chdir(QUELLIX_SOURCE_DIR), 0);
  auto session = testing_support::PtySession::run(
      QUELLIX_BINARY_DIR "/quellix", {"examples/local.cfg", "LOCAL"},
      {{"DOORKIT_SCREEN", "terminal"}, {"SHELL", "/bin/sh"}, {"COMSPEC", ""}, {"PS1", "$ "}});
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->wait_for_text("Please enter your name"));
  session->write("John Smith\r");
  ASSERT_TRUE(session->wait_for_text("Please try again later!"));
  ASSERT_TRUE(session->wait_for_text("Time Left:  60"));
  const std::string door_screen = session->screen_text();

  session->write("\x1b" "d");  // Alt-D
  ASSERT_TRUE(session->wait_for_text("Type EXIT to return to the door.....")) << session->screen_text();
  const auto shell_prompt_last = [&] {
    const std::string text = session->screen_text();
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\n$") == 0;
  };
  ASSERT_TRUE(session->wait_until(shell_prompt_last)) << session->screen_text();
  // The shell has the terminal in its normal mode: it echoes and runs lines.
  EXPECT_TRUE(session->terminal_sane());
  session->write("pwd; cd /; echo shell-$((6 * 7))\r");
  ASSERT_TRUE(session->wait_for_text("shell-42")) << session->screen_text();
  EXPECT_NE(session->screen_text().find(QUELLIX_SOURCE_DIR), std::string::npos) << session->screen_text();
  session->write("exit\r");

  // The door's screen again, not the shell's.
  ASSERT_TRUE(session->wait_until([&] { return session->screen_text() == door_screen; }, 5s))
      << session->screen_text();
  EXPECT_EQ(session->screen_text().find("shell-42"), std::string::npos);
  EXPECT_EQ(session->row_text(10), std::string(26, ' ') + "Please try again later!");
  session->write("y");
  const auto status = session->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 'y');
  EXPECT_TRUE(session->terminal_sane());
}

}  // namespace
