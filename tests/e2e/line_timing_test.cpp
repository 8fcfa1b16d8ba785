// The door binary hands its output to the caller's line before it waits:
// the notice arrives as soon as the caller connects, and the caller hears
// of the sysop's shell while the shell runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::Door;
using testing_support::ends_with;
using testing_support::receive_until;

const std::string NOTICE = testing_support::quellix_notice("Jane Caller", "Quellix Test BBS");

TEST(LineTiming, NoticeReachesTheCallerAsSoonAsItConnects) {
  // The door writes the notice and waits for a key; the bytes must not wait
  // with it. The fastest of a few calls is taken so a loaded machine cannot
  // make a sound door look slow; an idle wait is 100 ms.
  double fastest_ms = 1e9;
  for (int call = 0; call < 3; ++call) {
    Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}});
    const auto connected = Clock::now();
    const int caller = door.connect();
    ASSERT_GE(caller, 0) << door.errors;
    ASSERT_EQ(receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END)), NOTICE);
    fastest_ms = std::min(fastest_ms, std::chrono::duration<double, std::milli>(Clock::now() - connected).count());
    ASSERT_EQ(write(caller, "y", 1), 1);
    EXPECT_EQ(door.exit_status(), 'y');
    close(caller);
  }
  EXPECT_LT(fastest_ms, 40.0);
}

// A listening socket on a free loopback port for a door that calls out.
struct Listener {
  int port = 0;
  int fd = testing_support::bind_loopback(port);
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  int accept_within(std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

TEST(LineTiming, CallerHearsOfTheShellWhileItRuns) {
  ASSERT_EQ(::chdir(QUELLIX_SOURCE_DIR), 0);
  Listener board;
  ASSERT_GT(board.port, 0);
  auto sysop = testing_support::PtySession::run(
      QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
      {{"DOORKIT_SCREEN", "terminal"},
       {"DOORKIT_GRAPHICS", "none"},
       {"DOORKIT_COM1", "tcp:127.0.0.1:" + std::to_string(board.port) + ",raw"},
       {"SHELL", "/bin/sh"},
       {"COMSPEC", ""},
       {"PS1", "$ "}});
  ASSERT_TRUE(sysop);
  const int caller = board.accept_within(10s);
  ASSERT_GE(caller, 0) << sysop->output();
  ASSERT_EQ(receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END)), NOTICE);

  sysop->write("\x1b" "d");  // Alt-D
  const auto shell_prompt_last = [&] {
    const std::string text = sysop->screen_text();
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\n$") == 0;
  };
  ASSERT_TRUE(sysop->wait_until(shell_prompt_last)) << sysop->screen_text();
  const std::string heard = receive_until(
      caller, [](const std::string& s) { return s.find("Your sysop has dropped to DOS.....") != std::string::npos; },
      3s);
  EXPECT_NE(heard.find("Your sysop has dropped to DOS....."), std::string::npos) << heard;

  sysop->write("exit\r");
  ASSERT_EQ(write(caller, "y", 1), 1);
  const auto status = sysop->wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 'y');
  close(caller);
}

}  // namespace
