// The door started the ways Linux boards start it: on a terminal a pty
// bridge gives it, on a descriptor a DOOR32.SYS names, with the node's drop
// folder on the command line.
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/door_process.h"

namespace {

using testing_support::Door;
using testing_support::ends_with;
using testing_support::receive_all;
using testing_support::receive_until;

const std::string NOTICE = testing_support::quellix_notice("Jane Caller", "Quellix Test BBS");
const std::string GOODBYE = testing_support::QUELLIX_GOODBYE;

void send_text(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

// A pty bridge (ENiGMA's door module, a pty-spawning board) starts the door
// as a session of its own on the slave, cooked as a login shell has it: the
// line must be raw for the door and cooked again when it ends.
TEST(BoardLaunch, StdioOnATerminalIsRawWhileTheDoorRunsAndRestoredAfter) {
  const struct {
    const char* key;
    int status;
  } keys[] = {{"\r", 13}, {"\x03", 3}, {"\x1c", 0x1c}, {"\xe9", 0xe9}};
  for (const auto& [key, status] : keys) {
    SCOPED_TRACE(status);
    int bridge = -1, slave = -1;
    ASSERT_EQ(openpty(&bridge, &slave, nullptr, nullptr, nullptr), 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    ASSERT_TRUE(cooked.c_lflag & ICANON);
    Door door("/usr/bin/setsid", {"--ctty", QUELLIX_BINARY_DIR "/quellix", "examples/remote/remote.cfg"},
              {{"DOORKIT_COM1", "stdio"}}, QUELLIX_SOURCE_DIR, slave);
    EXPECT_EQ(receive_until(bridge, ends_with("...")), NOTICE) << door.read_error_until("\n", std::chrono::seconds(1));
    // One key, at once, without an echo from the terminal and without
    // Enter's translation or Ctrl-C's and Ctrl-\'s signals.
    send_text(bridge, key);
    EXPECT_EQ(receive_until(bridge, ends_with(GOODBYE)), GOODBYE);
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

}  // namespace
