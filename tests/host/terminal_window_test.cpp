// A caller on a terminal line (a pty a board sized to its caller, stdio on
// a terminal) is as large as that terminal's window: read at start, and
// again after the SIGWINCH a resize sends the terminal's session.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/lines/lines.h"

namespace {

void size_terminal(int fd, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &size), 0);
}

int rows_and_columns(const pc::Line& line) {
  int rows = 0, columns = 0;
  return line.caller_size(rows, columns) ? rows * 1000 + columns : 0;
}

TEST(TerminalWindow, ATerminalLineIsAsLargeAsItsWindowAndFollowsIt) {
  int bridge = -1, slave = -1;
  ASSERT_EQ(openpty(&bridge, &slave, nullptr, nullptr, nullptr), 0);
  std::string error;
  {
    // Nobody sized it yet: the line cannot tell.
    auto line = host::open_line("fd:" + std::to_string(slave), error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(rows_and_columns(*line), 0);
    size_terminal(bridge, 50, 132);
    raise(SIGWINCH);
    EXPECT_EQ(rows_and_columns(*line), 50132);
    size_terminal(bridge, 25, 80);
    raise(SIGWINCH);
    EXPECT_EQ(rows_and_columns(*line), 25080);
  }
  {
    // Sized before the door starts, as a board does.
    auto line = host::open_line("fd:" + std::to_string(slave), error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(rows_and_columns(*line), 25080);
  }
  // A telnet client's report is the size on a telnet line, not the pty's.
  auto telnet = host::open_line("fd:" + std::to_string(slave) + ",telnet", error);
  ASSERT_TRUE(telnet) << error;
  EXPECT_EQ(rows_and_columns(*telnet), 0);
  telnet.reset();

  // A socket is no terminal.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  auto socket_line = host::open_line("fd:" + std::to_string(ends[0]), error);
  ASSERT_TRUE(socket_line) << error;
  EXPECT_EQ(rows_and_columns(*socket_line), 0);
  socket_line.reset();
  close(ends[0]);
  close(ends[1]);
  close(slave);
  close(bridge);
}

// The door's own pty: the terminal program that opens its other side sets
// the window.
TEST(TerminalWindow, APtyLineIsAsLargeAsTheTerminalProgramOnItsOtherSide) {
  std::string error;
  auto line = host::open_pty("pty", error);
  ASSERT_TRUE(line) << error;
  const int program = open(host::pty_name(*line).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(program, 0);
  line->set_dtr(true);
  ASSERT_TRUE(line->carrier());
  size_terminal(program, 43, 100);
  EXPECT_EQ(rows_and_columns(*line), 43100);
  close(program);
}

}  // namespace
