// What the sysop sees on their terminal while a door starts: a line that
// waits for its caller says so on the screen, and a start-up error stays
// readable once the door has ended.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <iterator>
#include <string>

#include "tests/support/caller_terminal.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using testing_support::PtySession;

// A remote configuration that works from any current folder.
std::string remote_config() {
  const std::string path = testing::TempDir() + "quellix-notice-" + std::to_string(getpid()) + ".cfg";
  std::ofstream(path) << "GAP\r\n" QUELLIX_SOURCE_DIR "/examples/remote\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  return path;
}

// The notice stays on the screen while the door waits, long after the
// door's first screen would have covered a line on standard error; it goes
// once the caller is there.
TEST(SysopNotice, WaitingLineIsOnTheSysopsScreenUntilTheCallerComes) {
  const struct {
    const char* wiring;
    const char* notice;
  } lines[] = {
      {"tcp-listen:127.0.0.1:0,raw", "COM1: waiting for a caller on (127\\.0\\.0\\.1:[0-9]+)"},
      {"pty", "COM1: (/dev/pts/[0-9]+)"},
  };
  for (const auto& [wiring, notice] : lines) {
    SCOPED_TRACE(wiring);
    auto sysop = PtySession::run(QUELLIX_BINARY_DIR "/quellix", {remote_config()},
                                 {{"DOORKIT_COM1", wiring}, {"DOORKIT_SCREEN", "terminal"}});
    ASSERT_TRUE(sysop);
    const std::regex on_screen(notice);
    ASSERT_TRUE(sysop->wait_until([&] { return std::regex_search(sysop->screen_text(), on_screen); }))
        << sysop->screen_text();
    sysop->pump(std::chrono::milliseconds(500));
    std::smatch m;
    const std::string screen = sysop->screen_text();
    ASSERT_TRUE(std::regex_search(screen, m, on_screen)) << screen;
    const int caller = std::string(wiring) == "pty" ? open(m[1].str().c_str(), O_RDWR | O_NOCTTY)
                                                   : testing_support::connect_to(m[1].str());
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(sysop->wait_for_text("Sorry... Jane Caller"));
    EXPECT_TRUE(sysop->wait_until([&] { return !std::regex_search(sysop->screen_text(), on_screen); }));
    ASSERT_EQ(write(caller, "x", 1), 1);
    const auto status = sysop->wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 'x');
    close(caller);
  }
}

namespace fs = std::filesystem;

// Two doors of one board started on its console (sbbs under tmux): the
// first shows the sysop's screen there, the second runs headless, says so,
// and leaves the keys alone, so F9 ends the door on the screen, not the other.
TEST(SysopNotice, ASecondDoorOnATerminalAnotherDoorShowsRunsHeadless) {
  auto first = PtySession::run(QUELLIX_BINARY_DIR "/quellix", {remote_config()},
                               {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"DOORKIT_GRAPHICS", "none"}});
  ASSERT_TRUE(first);
  const int first_caller = testing_support::connect_to_door_on(*first);
  ASSERT_GE(first_caller, 0) << first->screen_text();
  ASSERT_TRUE(first->wait_for_text("Sorry... Jane Caller"));
  char terminal[256] = {};
  ASSERT_GT(readlink(("/proc/" + std::to_string(first->pid()) + "/fd/1").c_str(), terminal, sizeof terminal - 1), 0);
  const int console = open(terminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(console, 0) << terminal;
  // As the board starts it: the console its standard streams, no DOORKIT_SCREEN.
  testing_support::Door second(QUELLIX_BINARY_DIR "/quellix", {remote_config()},
                               {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"DOORKIT_SCREEN", ""}},
                               QUELLIX_SOURCE_DIR, console);
  close(console);
  const std::string said = second.read_error_until("waiting for a caller on [0-9.]+:[0-9]+\n");
  EXPECT_NE(said.find(std::string("quellix: another door shows its sysop's screen on ") + terminal +
                      "; this one runs headless\n"),
            std::string::npos)
      << said;
  const int second_caller = second.connect();
  ASSERT_GE(second_caller, 0);
  testing_support::receive_until(second_caller, testing_support::ends_with(testing_support::QUELLIX_NOTICE_END));
  first->write("\x1b[20~");  // F9
  const auto status = first->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_FALSE(testing_support::process_ended(second.pid));
  close(first_caller);
  close(second_caller);
}

// A caller with no minutes left is sent the notice, "Sorry, your time has
// expired!" and a second's pause before the exit procedure clears both
// screens. The sysop's terminal shows each of them as the caller gets it:
// the pauses are waits too, and refresh the screen.
TEST(SysopNotice, TheSysopSeesWhatACallerWithNoTimeLeftIsShown) {
  const fs::path folder = testing::TempDir() + "quellix-no-time-" + std::to_string(getpid());
  fs::create_directories(folder);
  std::ifstream in(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS", std::ios::binary);
  std::ofstream out(folder / "DOOR.SYS", std::ios::binary);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) out << (number == 19 ? "0\r" : line) << "\n";
  out.close();
  const std::string config = (folder / "door.cfg").string();
  std::ofstream(config) << "GAP\r\n" << folder.string() << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  auto sysop = PtySession::run(QUELLIX_BINARY_DIR "/quellix", {config},
                               {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"},
                                {"DOORKIT_SCREEN", "terminal"},
                                {"DOORKIT_GRAPHICS", "none"}});
  ASSERT_TRUE(sysop);
  const int caller = testing_support::connect_to_door_on(*sysop);
  ASSERT_GE(caller, 0) << sysop->screen_text();
  EXPECT_TRUE(sysop->wait_until([&] {
    const std::string screen = sysop->screen_text();
    return screen.find("Sorry, your time has expired!") != std::string::npos &&
           screen.find("This door is in use.") != std::string::npos;
  })) << sysop->screen_text();
  const auto status = sysop->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 0);
  close(caller);
  fs::remove_all(folder);
}

// The door installed as a package lays it out, under a scratch root: the
// program in bin/ with no font beside it, a FULLRIP configuration in cfg/.
class FontLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"/bin", "/cfg", "/run", "/share/quellix"}) fs::create_directories(root_ + folder);
    fs::copy_file(QUELLIX_BINARY_DIR "/quellix", door_);
    std::ofstream(config_) << "GAP\r\n" QUELLIX_SOURCE_DIR
                              "/examples/dropfiles/gap\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nFULLRIP\r\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  const std::string root_ = testing::TempDir() + "quellix_font_" + std::to_string(getpid());
  const std::string door_ = root_ + "/bin/quellix";
  const std::string config_ = root_ + "/cfg/door.cfg";
};

// A start-up error printed after the door's exit procedure had cleared the
// screen stays on the sysop's terminal once the door has ended.
TEST_F(FontLookup, RipStartUpErrorsStayReadableAfterExit) {
  const struct {
    bool graphics_fail;
    const char* message;
  } errors[] = {{true, "Unable to initialize graphics mode!"}, {false, "Unable to open ZYNRIP.FNT!"}};
  for (const auto& [graphics_fail, message] : errors) {
    SCOPED_TRACE(message);
    testing_support::Environment env{{"DOORKIT_SCREEN", "terminal"}, {"DOORKIT_GRAPHICS", "none"}};
    if (graphics_fail) {
      std::ofstream(root_ + "/bin/ZYNRIP.FNT") << "font";
      env.push_back({"DOORKIT_GRAPHICS_FAIL", "1"});
    }
    auto sysop = PtySession::run(door_, {config_, "LOCAL"}, env);
    ASSERT_TRUE(sysop);
    ASSERT_TRUE(sysop->wait_for_text("Please enter your name"));
    sysop->write("Sam Sysop\r");
    const auto status = sysop->wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 1);
    EXPECT_NE(sysop->screen_text().find(message), std::string::npos) << sysop->screen_text();
    fs::remove(root_ + "/bin/ZYNRIP.FNT");
  }
}

// ZYNRIP.FNT is found in the current folder, beside the configuration, in
// the installed data folder or beside the program; nowhere is an error.
TEST_F(FontLookup, FontInEachPlaceTheDoorLooks) {
  const struct {
    const char* folder;
    int status;
  } places[] = {{"/run", 'x'}, {"/cfg", 'x'}, {"/share/quellix", 'x'}, {"/bin", 'x'}, {nullptr, 1}};
  std::ifstream font(QUELLIX_BINARY_DIR "/ZYNRIP.FNT", std::ios::binary);
  const std::string font_bytes((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
  for (const auto& [folder, status] : places) {
    SCOPED_TRACE(folder ? folder : "nowhere");
    if (folder) std::ofstream(root_ + folder + "/ZYNRIP.FNT", std::ios::binary) << font_bytes;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    testing_support::Door door(door_, {config_, "LOCAL"}, {{"DOORKIT_GRAPHICS", "none"}}, root_ + "/run", ends[1]);
    close(ends[1]);
    ASSERT_EQ(write(ends[0], "Sam Sysop\nx", 11), 11);
    const std::string output = testing_support::receive_all(ends[0], std::chrono::seconds(3));
    EXPECT_EQ(door.exit_status(), status) << output;
    EXPECT_EQ(output.find("Unable to open ZYNRIP.FNT!") != std::string::npos, status == 1) << output;
    close(ends[0]);
    if (folder) fs::remove(root_ + folder + "/ZYNRIP.FNT");
  }
}

}  // namespace
