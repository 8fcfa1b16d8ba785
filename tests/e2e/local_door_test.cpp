// The door binary in a local session: headless with scripted standard
// input, and at a terminal as the sysop sees it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;

const std::string DOOR = QUELLIX_BINARY_DIR "/quellix";

// The door's local logon headless, from the source folder, with `logon` on
// standard input and the environment `variables` in front; what standard
// output got, and the exit status (-1 when it did not exit).
std::pair<std::string, int> headless_logon(const std::string& variables, const std::string& logon) {
  const std::string output_path = ::testing::TempDir() + "local_door_stdout_" + std::to_string(::getpid());
  const std::string command = "cd '" QUELLIX_SOURCE_DIR "' && printf '" + logon + "' | " + variables +
                              " DOORKIT_SCREEN=none '" + DOOR + "' examples/local.cfg LOCAL > '" + output_path + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(output_path, std::ios::binary);
  std::stringstream output;
  output << in.rdbuf();
  std::remove(output_path.c_str());
  return {output.str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(LocalDoor, HeadlessLogonFromStandardInputAndEnterAsExitStatus) {
  const auto [output, status] = headless_logon("LC_ALL=C", "John Smith\\n\\r");
  EXPECT_EQ(status, 13);
  EXPECT_NE(output.find("\xfe Local Logon\n"), std::string::npos) << output;
  EXPECT_NE(output.find("\xfe Please enter your name: "), std::string::npos) << output;
}

// Without a terminal the door's own messages are for a terminal or a log
// viewer: its code page 437 glyphs (the message's square) in UTF-8 where the
// locale's variable says UTF-8, as the C library picks it.
TEST(LocalDoor, HeadlessMessagesAreInTheLocalesCharacterSet) {
  const std::string square_utf8 = "\xe2\x96\xa0", square_cp437 = "\xfe";
  const struct {
    const char* locale;
    const std::string& square;
  } cases[] = {
      {"LC_ALL=C.UTF-8", square_utf8},       {"LC_CTYPE=en_US.UTF-8", square_utf8},
      {"LANG=de_DE.utf8", square_utf8},       {"LC_ALL=C LANG=C.UTF-8", square_cp437},
      {"LANG=en_US.ISO-8859-1", square_cp437}, {"", square_cp437},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const auto [output, status] = headless_logon("env -u LC_ALL -u LC_CTYPE -u LANG " + std::string(c.locale), "Ann\\n\\r");
    EXPECT_EQ(status, 13);
    EXPECT_EQ(output, c.square + " Local Logon\n" + c.square + " Please enter your name: ");
  }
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
    const std::string text = session->row_text(row - 1);
    const auto from = static_cast<std::size_t>(column - 1);
    return from < text.size() ? text.substr(from, length) : std::string();
  }
  struct Text {
    int row, column;
    std::string text;
  };
  bool shows(const std::vector<Text>& texts) const {
    for (const Text& t : texts) {
      if (text_at(t.row, t.column, t.text.size()) != t.text) return false;
    }
    return true;
  }
  std::unique_ptr<testing_support::PtySession> session;
};

TEST_F(LocalDoorAtATerminal, NoticeStatusLineHelpAndKeyAsExitStatus) {
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->wait_for_text("Please enter your name"));
  session->write("John Smith\r");
  const std::vector<Text> notice = {
      {9, 25, "Sorry... John Smith"},   {10, 30, "... This door is in use."},
      {11, 27, "Please try again later!"}, {18, 17, "Press any key to return to the Quellix Test BBS..."},
      {24, 2, "John Smith"},            {24, 34, "Quellix v1.1"},
      {25, 33, "[HOME] For Help"},      {25, 52, "(LOCAL)"}};
  // The screen is drawn piecewise; wait for all of it, then report each text.
  session->wait_until([&] { return shows(notice); });
  for (const Text& t : notice) EXPECT_EQ(text_at(t.row, t.column, t.text.size()), t.text);
  // Blinking light green on black for the first text, black on grey below.
  const auto sorry = session->cell(8, 24);
  EXPECT_EQ(sorry.foreground, 10);
  EXPECT_TRUE(sorry.blink);
  EXPECT_EQ(session->cell(8, 33).foreground, 1);  // the name in red
  const auto status = session->cell(24, 32);
  EXPECT_EQ(status.foreground, 0);
  EXPECT_EQ(status.background, 7);

  session->write("\x1b[H");  // Home
  const std::vector<Text> help = {{24, 2, "[F6] Take 5 Minutes"}, {24, 30, "[ALT]+[D] Drop To DOS"},
                                  {24, 65, "[F9] Quit Door"},      {25, 2, "[F7] Give 5 Minutes"},
                                  {25, 30, "[F10] Chat Mode"},     {18, 17, "Press any key "}};
  session->wait_until([&] { return shows(help); });
  for (const Text& t : help) EXPECT_EQ(text_at(t.row, t.column, t.text.size()), t.text);

  session->write("x");
  const auto exit = session->wait_exit(10s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 120);
  EXPECT_TRUE(session->terminal_sane());
}

// A sysop's terminal of 60 x 20: the notice on top, the status line at the
// bottom with the door's screen above it cut to fit; at 80 x 25 all of it.
TEST(LocalDoorOnASmallTerminal, StatusLineStaysInSightAndAResizeRedraws) {
  ASSERT_EQ(::chdir(QUELLIX_SOURCE_DIR), 0);
  auto session = testing_support::PtySession::run(DOOR, {"examples/local.cfg", "LOCAL"},
                                                  {{"DOORKIT_SCREEN", "terminal"}, {"TERM", "xterm-256color"}}, 20, 60);
  ASSERT_TRUE(session);
  // The logon prompt is near the top, scrolled away; the name is typed ahead.
  ASSERT_TRUE(session->wait_for_text("is smaller than")) << session->screen_text();
  session->write("John Smith\r");
  ASSERT_TRUE(session->wait_until([&] { return session->row_text(19).find("Security Level") != std::string::npos; }))
      << session->screen_text();
  EXPECT_NE(session->row_text(0).find("Terminal 60x20 is smaller than the door's 80x25"), std::string::npos);
  EXPECT_NE(session->row_text(18).find("John Smith"), std::string::npos);  // screen row 24
  EXPECT_NE(session->row_text(12).find("Press any key"), std::string::npos);  // screen row 18
  session->resize(25, 80);
  ASSERT_TRUE(session->wait_until([&] {
    return session->row_text(8).find("Sorry... John Smith") != std::string::npos &&
           session->row_text(24).find("Security Level") != std::string::npos;
  })) << session->screen_text();
  EXPECT_EQ(session->screen_text().find("smaller"), std::string::npos);
  session->write("x");
  const auto exit = session->wait_exit(10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 'x');
}

}  // namespace
