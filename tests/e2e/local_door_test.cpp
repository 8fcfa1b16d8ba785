// The door binary in a local session: headless with scripted standard
// input, and at a terminal as the sysop sees it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;

const std::string DOOR = QUELLIX_BINARY_DIR "/quellix";

TEST(LocalDoor, HeadlessLogonFromStandardInputAndEnterAsExitStatus) {
  const std::string output_path = ::testing::TempDir() + "local_door_stdout_" + std::to_string(::getpid());
  const std::string command = "cd '" QUELLIX_SOURCE_DIR "' && printf 'John Smith\\n\\r' | DOORKIT_SCREEN=none '" +
                              DOOR + "' examples/local.cfg LOCAL > '" + output_path + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 13);
  std::ifstream in(output_path, std::ios::binary);
  std::stringstream output;
  output << in.rdbuf();
  std::remove(output_path.c_str());
  EXPECT_NE(output.str().find("\xfe Local Logon\n"), std::string::npos) << output.str();
  EXPECT_NE(output.str().find("\xfe Please enter your name: "), std::string::npos) << output.str();
}

class LocalDoorAtATerminal : public ::testing::Test {
 protected:
  LocalDoorAtATerminal() {
    EXPECT_EQ(::chdir(QUELLIX_SOURCE_DIR), 0);
    session = testing_support::PtySession::run(DOOR, {"examples/local.cfg", "LOCAL"},
                                               {{"DOORKIT_SCREEN", "terminal"}, {"TERM", "xterm-256color"}});
  }
  // The text that starts at a 1-based row and column of the sysop's screen.
  std::string text_at(int row, int column, std::size_t length) const {
    return session->row_text(row - 1).substr(static_cast<std::size_t>(column - 1), length);
  }
  std::unique_ptr<testing_support::PtySession> session;
};

TEST_F(LocalDoorAtATerminal, NoticeStatusLineHelpAndKeyAsExitStatus) {
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->wait_for_text("Please enter your name"));
  session->write("John Smith\r");
  ASSERT_TRUE(session->wait_for_text("Press any key to return to the"));
  ASSERT_TRUE(session->wait_until([&] { return session->row_text(23).find("Quellix v1.1") != std::string::npos; }));

  EXPECT_EQ(text_at(9, 25, 19), "Sorry... John Smith");
  EXPECT_EQ(text_at(10, 30, 24), "... This door is in use.");
  EXPECT_EQ(text_at(11, 27, 23), "Please try again later!");
  EXPECT_EQ(text_at(18, 17, 50), "Press any key to return to the Quellix Test BBS...");
  EXPECT_EQ(text_at(24, 2, 10), "John Smith");
  EXPECT_EQ(text_at(24, 34, 12), "Quellix v1.1");
  EXPECT_EQ(text_at(25, 33, 15), "[HOME] For Help");
  EXPECT_EQ(text_at(25, 52, 7), "(LOCAL)");
  // Blinking light green on black for the first text, black on grey below.
  const auto sorry = session->cell(8, 24);
  EXPECT_EQ(sorry.foreground, 10);
  EXPECT_TRUE(sorry.blink);
  EXPECT_EQ(session->cell(8, 33).foreground, 1);  // the name in red
  const auto status = session->cell(24, 32);
  EXPECT_EQ(status.foreground, 0);
  EXPECT_EQ(status.background, 7);

  session->write("\x1b[H");  // Home
  ASSERT_TRUE(session->wait_for_text("[F6] Take 5 Minutes"));
  EXPECT_EQ(text_at(24, 30, 21), "[ALT]+[D] Drop To DOS");
  EXPECT_EQ(text_at(25, 30, 15), "[F10] Chat Mode");
  EXPECT_EQ(text_at(18, 17, 14), "Press any key ");

  session->write("x");
  const auto exit = session->wait_exit(10s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 120);
  EXPECT_TRUE(session->terminal_sane());
}

}  // namespace
