// The door started the ways Linux boards start it: on a terminal a pty
// bridge gives it, on a descriptor a DOOR32.SYS names, with the node's drop
// folder on the command line.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/door_process.h"

namespace {

// A door started under load (a sanitizer build, a busy machine) may take a
// while to reach its first screen.
constexpr std::chrono::seconds START{20};

using testing_support::Door;
using testing_support::ends_with;
using testing_support::receive_all;
using testing_support::receive_until;

const std::string NOTICE = testing_support::quellix_notice("Jane Caller", "Quellix Test BBS");
const std::string GOODBYE = testing_support::QUELLIX_GOODBYE;

// Without SIGPIPE on a socket, so a door that has gone fails the test
// instead of killing it; a pty takes a plain write.
void send_text(int fd, const std::string& s) {
  ssize_t n = send(fd, s.data(), s.size(), MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) n = write(fd, s.data(), s.size());
  ASSERT_EQ(n, static_cast<ssize_t>(s.size()));
}

// A pty bridge (ENiGMA's door module, a pty-spawning board) starts the door
// as a session of its own on the slave, cooked as a login shell has it: the
// line must be raw for the door and cooked again when it ends.
// Every way out restores it: a key, a request to end, a crash.
TEST(BoardLaunch, StdioOnATerminalIsRawWhileTheDoorRunsAndRestoredAfter) {
  const struct {
    const char* key;
    int signal;
    int status;
  } ways_out[] = {{"\r", 0, 13},       {"\x03", 0, 3},         {"\x1c", 0, 0x1c},
                  {"\xe9", 0, 0xe9},   {nullptr, SIGTERM, 0}, {nullptr, SIGSEGV, 128 + SIGSEGV}};
  for (const auto& [key, signal, status] : ways_out) {
    SCOPED_TRACE(status);
    int bridge = -1, slave = -1;
    ASSERT_EQ(openpty(&bridge, &slave, nullptr, nullptr, nullptr), 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    ASSERT_TRUE(cooked.c_lflag & ICANON);
    Door door("/usr/bin/setsid", {"--ctty", QUELLIX_BINARY_DIR "/quellix", "examples/remote/remote.cfg"},
              {{"DOORKIT_COM1", "stdio"}}, QUELLIX_SOURCE_DIR, slave);
    EXPECT_EQ(receive_until(bridge, ends_with(testing_support::QUELLIX_NOTICE_END), START), NOTICE) << door.read_error_until("\n", std::chrono::seconds(1));
    if (key) {
      // One key, at once, without an echo from the terminal and without
      // Enter's translation or Ctrl-C's and Ctrl-\'s signals.
      send_text(bridge, key);
      EXPECT_EQ(receive_until(bridge, ends_with(GOODBYE)), GOODBYE);
    } else {
      kill(door.pid, signal);
    }
    EXPECT_EQ(door.exit_status(), status);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    close(slave);
    close(bridge);
  }
}

// A board's folders under a scratch root, and the one configuration every
// node of it shares.
class BoardSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::TempDir() + "quellix_board_" + std::to_string(getpid());
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The configuration's line 2 names no real folder: the board's command
  // line gives each node's.
  std::string write_config(const std::string& board_type) {
    const std::string path = root_ + "/quellix.cfg";
    std::ofstream(path) << board_type << "\r\n/nowhere\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
    return path;
  }
  // DOOR.SYS as a board writes it: the example's 52 lines with this node's
  // caller.
  void write_door_sys(const std::string& folder, const std::string& caller) {
    std::filesystem::create_directories(folder);
    std::ifstream in(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(folder + "/DOOR.SYS", std::ios::binary) << std::regex_replace(text, std::regex("Jane Caller"), caller);
  }
  void write_door32_sys(const std::string& folder, int handle, const std::string& caller) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/DOOR32.SYS") << "2\r\n" << handle << "\r\n38400\r\nSynchronet 3.20\r\n17\r\n" << caller
                                          << "\r\nJC\r\n20\r\n30\r\n1\r\n2\r\n";
  }

  // The caller sees their own name in the notice and ends the door with a key.
  static void expect_session(Door& door, int caller_end, const std::string& caller,
                             const std::string& board = "Quellix Test BBS") {
    EXPECT_EQ(receive_until(caller_end, ends_with(testing_support::QUELLIX_NOTICE_END), START), testing_support::quellix_notice(caller, board))
        << door.read_error_until("\n", std::chrono::seconds(1));
    send_text(caller_end, "k");
    EXPECT_TRUE(ends_with(GOODBYE)(receive_until(caller_end, ends_with(GOODBYE))));
    EXPECT_EQ(door.exit_status(), 'k');
  }

  std::string root_;
};

using DoorPaths = BoardSetUp;

// A name that starts with a slash is a Linux path, even with a drive mapped:
// the configuration on the command line and a Linux-form line 2. DOS forms
// of line 2 go through the mapping.
TEST_F(DoorPaths, LinuxPathsStayLinuxPathsBesideADriveMapping) {
  write_door_sys(root_ + "/node", "Jane Caller");
  for (const std::string& line2 : {root_ + "/node", std::string("C:\\NODE"), std::string("\\node")}) {
    SCOPED_TRACE(line2);
    std::ofstream(root_ + "/door.cfg") << "GAP\r\n" << line2 << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Door door(QUELLIX_BINARY_DIR "/quellix", {root_ + "/door.cfg"}, {{"DOORKIT_COM1", "stdio"}, {"DOORKIT_DRIVE_C", root_}},
              QUELLIX_SOURCE_DIR, ends[1]);
    close(ends[1]);
    expect_session(door, ends[0], "Jane Caller");
    close(ends[0]);
  }
}

// Names are looked up as typed first, then without regard to case: the
// configuration named on the command line and the drop folder in it.
TEST_F(DoorPaths, ExactCaseFirstThenAnyCase) {
  for (const char* name : {"door.cfg", "DOOR.CFG"}) {
    const std::string folder = std::string(name) == "door.cfg" ? "node" : "NODE";
    const std::string who = std::string(name) == "door.cfg" ? "Lower" : "Upper";
    std::ofstream(root_ + "/" + name) << "GAP\r\n" << folder << "\r\n" << who << " Board\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
    write_door_sys(root_ + "/" + folder, who + " Caller");
  }
  const struct {
    const char* typed;
    const char* who;
  } cases[] = {{"door.cfg", "Lower"}, {"DOOR.CFG", "Upper"}, {"Door.Cfg", "Upper"}};
  for (const auto& [typed, who] : cases) {
    SCOPED_TRACE(typed);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Door door(QUELLIX_BINARY_DIR "/quellix", {typed}, {{"DOORKIT_COM1", "stdio"}}, root_, ends[1]);
    close(ends[1]);
    expect_session(door, ends[0], std::string(who) + " Caller", std::string(who) + " Board");
    close(ends[0]);
  }
}

}  // namespace
