// The sysop's chat in the door binary with a caller on a TCP line: the sysop
// at a terminal (a pty), the caller's screen on libvterm from what the
// socket receives; both screens are read while the two of them type.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/caller_screen.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;

const std::string DOUBLE_LINE = "\u2550";  // code page 437's 205 on the sysop's UTF-8 terminal

struct Call {
  std::unique_ptr<testing_support::PtySession> sysop;
  int caller_fd = -1;
  caller_test::CallerScreen caller;
  std::string received;

  ~Call() {
    if (caller_fd >= 0) close(caller_fd);
  }
  void read_line() { received += caller.feed_available(caller_fd); }
  // Lets both sides run until `ready` holds.
  template <typename Ready>
  bool until(Ready ready, std::chrono::milliseconds timeout = 5s) {
    return sysop->wait_until(
        [&] {
          read_line();
          return ready();
        },
        timeout);
  }
  void caller_types(const std::string& text) {
    ASSERT_EQ(::write(caller_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::string sysop_row(int row) const { return sysop->row_text(row - 1); }
};

bool connect_caller(Call& call) {
  const std::string marker = "waiting for a caller on ";
  char host[64] = {};
  int port = 0;
  const auto announced = [&] {
    const std::size_t at = call.sysop->output().find(marker);
    return at != std::string::npos &&
           std::sscanf(call.sysop->output().c_str() + at + marker.size(), "%63[0-9.]:%d", host, &port) == 2;
  };
  if (!call.sysop->wait_until(announced)) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host, &sa.sin_addr);
  call.caller_fd = socket(AF_INET, SOCK_STREAM, 0);
  return connect(call.caller_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

TEST(ChatOverTcp, SysopAndCallerTypeInTheirWindowsAndEscapeBringsTheNoticeBack) {
  ASSERT_EQ(::chdir(QUELLIX_SOURCE_DIR), 0);
  Call call;
  call.sysop = testing_support::PtySession::run(
      QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
      {{"DOORKIT_SCREEN", "terminal"}, {"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}});
  ASSERT_TRUE(call.sysop);
  ASSERT_TRUE(connect_caller(call)) << call.sysop->output();
  ASSERT_TRUE(call.until([&] { return call.caller.row_text(18).find("Quellix Test BBS...") != std::string::npos; }))
      << call.received;
  ASSERT_TRUE(call.until([&] { return call.sysop_row(25).find("Time Left") != std::string::npos; }));
  const std::string notice_row = call.caller.row_text(11);
  ASSERT_NE(notice_row.find("Please try again later!"), std::string::npos);

  call.sysop->write("\x1b[21~");  // F10
  ASSERT_TRUE(call.until([&] { return call.sysop_row(11).find("[ Chat Mode ]") != std::string::npos; }))
      << call.sysop->screen_text();
  call.sysop->write("hello caller");
  ASSERT_TRUE(call.until([&] { return call.caller.row_text(1, 1, 12) == "hello caller"; })) << call.received;
  call.caller_types("hi sysop");
  ASSERT_TRUE(call.until([&] { return call.sysop_row(12) == "hi sysop"; })) << call.sysop->screen_text();

  // Both screens: the separator, each side's text in its window and colour.
  EXPECT_EQ(call.sysop_row(1), "hello caller");
  // Terminals number the bright colours white 15, yellow 11, cyan 14.
  EXPECT_EQ(call.sysop->cell(0, 0).foreground, 15);
  EXPECT_EQ(call.sysop->cell(10, 0).foreground, 11);
  EXPECT_EQ(call.sysop->cell(11, 0).foreground, 14);
  std::string separator;
  for (int i = 0; i < 32; ++i) separator += DOUBLE_LINE;
  separator += "[ Chat Mode ]";
  for (int i = 0; i < 35; ++i) separator += DOUBLE_LINE;
  EXPECT_EQ(call.sysop_row(11), separator);
  EXPECT_EQ(call.caller.row_text(11, 33, 13), "[ Chat Mode ]");
  EXPECT_EQ(call.caller.character(11, 1), 205);
  EXPECT_EQ(call.caller.row_text(12, 1, 8), "hi sysop");
  EXPECT_EQ(call.caller.attribute(12, 1), 0x0B);
  EXPECT_EQ(call.caller.attribute(1, 1), 0x0F);

  // The caller's Escape is text; the sysop's ends the chat.
  call.caller_types("\x1b");
  call.sysop->write("!");
  ASSERT_TRUE(call.until([&] { return call.caller.row_text(1, 1, 13) == "hello caller!"; }));
  call.sysop->write("\x1b");
  ASSERT_TRUE(call.until([&] { return call.caller.row_text(11) == notice_row; }, 5s)) << call.received;
  ASSERT_TRUE(call.until([&] { return call.sysop_row(11).find("Please try again later!") != std::string::npos; }))
      << call.sysop->screen_text();
  EXPECT_EQ(call.sysop_row(1), "");
  EXPECT_EQ(call.caller.row_text(1), std::string(80, ' '));

  call.caller_types("y");
  const auto status = call.sysop->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 'y');
}

}  // namespace
