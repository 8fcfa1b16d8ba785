// The author's guide's example door as people meet it on today's terminals:
// a caller on an xterm-like terminal (libvterm as it is, which neither
// homes on a clear nor clears on a form feed) and a sysop typing cursor
// keys at the console into a line the door reads.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PtySession;

const std::string HELLO_DOOR = QUELLIX_BINARY_DIR "/bench/hello_door";
const std::string HELLO_FOLDER = QUELLIX_SOURCE_DIR "/examples/hello_door";

// The caller's terminal is the door's standard input and output, as an SSH
// session's or a board's pty is; it had three lines on it before the door.
TEST(HelloDoor, TheGreetingStartsAtTheTopOfACallersScreenAfterTheClear) {
  auto caller = PtySession::run(
      "/bin/sh", {"-c", "printf 'one\\ntwo\\nthree\\n'; cd \"$1\" && exec \"$0\" door.cfg", HELLO_DOOR, HELLO_FOLDER},
      {{"DOORKIT_COM1", "stdio"}, {"DOORKIT_SCREEN", "none"}, {"DOORKIT_GRAPHICS", "none"}});
  ASSERT_TRUE(caller);
  ASSERT_TRUE(caller->wait_for_text("What would you wish for?")) << caller->screen_text();
  EXPECT_EQ(caller->row_text(0), "Hello, Jane! Welcome to Quellix Test BBS.");
  EXPECT_EQ(caller->row_text(2), "What would you wish for?");
  for (int row = 3; row < 23; ++row) EXPECT_EQ(caller->row_text(row), "") << row;
  caller->write("x\r");
  ASSERT_TRUE(caller->wait_for_text("Press any key"));
  caller->write(" ");
  const auto status = caller->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 0);
  // The exit procedure's clear leaves the caller a blank screen, cursor home.
  EXPECT_EQ(caller->screen_text(), "");
  EXPECT_EQ(caller->cursor_row(), 0);
  EXPECT_EQ(caller->cursor_column(), 0);
}

// The sysop's terminal sends its arrow keys as escape sequences, which the
// console turns into the PC's extended keys; none of them is text.
TEST(HelloDoor, CursorKeysTypedIntoALineAreNotStored) {
  auto sysop = PtySession::run(HELLO_DOOR, {HELLO_FOLDER + "/door.cfg", "LOCAL"},
                               {{"DOORKIT_SCREEN", "terminal"}, {"DOORKIT_GRAPHICS", "none"}});
  ASSERT_TRUE(sysop);
  ASSERT_TRUE(sysop->wait_for_text("Please enter your name:")) << sysop->screen_text();
  sysop->write("Ada Lovelace\r");
  ASSERT_TRUE(sysop->wait_for_text("What would you wish for?")) << sysop->screen_text();
  sysop->write("a\x1b[D\x1b[C\x1b[A\x1b[B\x1bOPb\r");
  ASSERT_TRUE(sysop->wait_for_text("come true")) << sysop->screen_text();
  EXPECT_EQ(sysop->row_text(2), "What would you wish for? ab");
  EXPECT_NE(sysop->screen_text().find("May \"ab\" come true."), std::string::npos) << sysop->screen_text();
  sysop->write(" ");
  const auto status = sysop->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
