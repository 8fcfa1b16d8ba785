// The door binary hands its output to the caller's line before it waits:
// the notice arrives as soon as the caller connects, and the caller hears
// of the sysop's shell while the shell runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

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

// A caller who presses Ctrl-S while the door draws holds the kit's UART
// driver in its wait for XON; the platform takes that wait as idle. The
// sysop opens the chat (headless: F10 on standard input) while the caller
// holds, so the split screen waits whole; a door that spins in the wait
// uses a processor's whole time for the hold's 3 s.
TEST(LineTiming, ACallerHoldingXoffCostsNoProcessorTime) {
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  Door door(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
            {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}}, QUELLIX_SOURCE_DIR, -1, keys[0]);
  close(keys[0]);
  const int caller = door.connect();
  ASSERT_GE(caller, 0) << door.errors;
  ASSERT_EQ(receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END)), NOTICE);
  ASSERT_EQ(write(caller, "\x13", 1), 1);
  // The door takes the XOFF as it comes; the chat's first byte comes after.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(write(keys[1], "\x1b[21~", 5), 5);
  const std::string held = testing_support::receive_all(caller, 3s);
  EXPECT_EQ(held.find(" Chat Mode "), std::string::npos) << "the door sent past XOFF: " << held;
  ASSERT_EQ(write(caller, "\x11", 1), 1);
  const std::string drawn = receive_until(
      caller, [](const std::string& got) { return got.find(" Chat Mode ") != std::string::npos; });
  EXPECT_NE(drawn.find(" Chat Mode "), std::string::npos) << "the chat did not go on after XON: " << drawn;
  // Escape ends the chat: the notice is drawn again, the cursor put back
  // after it. Then the caller hangs up.
  ASSERT_EQ(write(keys[1], "\x1b", 1), 1);
  receive_until(caller, ends_with(" \b\x1b[18;67H"));
  close(caller);
  int status = 0;
  rusage usage{};
  const auto end = Clock::now() + 10s;
  pid_t ended = 0;
  while ((ended = wait4(door.pid, &status, WNOHANG, &usage)) == 0 && Clock::now() < end)
    std::this_thread::sleep_for(10ms);
  close(keys[1]);
  ASSERT_EQ(ended, door.pid) << "the door did not end";
  door.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const double cpu_s = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpu_s, 1.0) << "processor time over a life of more than 3 s";
}

}  // namespace
