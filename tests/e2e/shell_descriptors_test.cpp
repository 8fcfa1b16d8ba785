// The sysop's DOS shell (Alt-D) gets its three standard streams and nothing
// else of the door: a command run from it lists only 0, 1 and 2 (and the
// folder it reads), on every kind of caller's line, with the sysop at the
// door's own terminal and attached with quellix-sysop.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/sysop_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace testing_support;
using sysop_test::DoorStreams;
using sysop_test::HeadlessDoor;

// How the caller reaches the door. It decides which end makes the connection, and so what
// CallerLine can set up before the door runs and what must wait for connect().
enum class Kind { tcp_listen, tcp_connect, fd, stdio, pty, device };

struct Case {
  const char* name;
  Kind kind;
  bool attached;
};
// gtest finds this by argument lookup and prints the case's name in failures instead of the bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The caller's end of the line and what the door is handed for it.
struct CallerLine {
  std::string wiring;
  int door_end = -1;  // the door's descriptor (fd:5, or standard input and output)
  int caller = -1;
  int listener = -1;
  // The destructor closes the descriptors, so a copy would close them a second time.
  CallerLine(const CallerLine&) = delete;
  // A failed socketpair or openpty leaves `wiring` empty, which the test checks before it starts a
  // door.
  explicit CallerLine(Kind kind) {
    int pair[2] = {-1, -1};
    switch (kind) {
      case Kind::tcp_listen:
        wiring = "tcp-listen:127.0.0.1:0,raw";
        break;
      case Kind::tcp_connect: {
        int port = -1;
        // The listener has to exist before the door starts, because its port goes into the wiring.
        listener = bind_loopback(port);
        wiring = "tcp:127.0.0.1:" + std::to_string(port);
        break;
      }
      case Kind::fd:
      case Kind::stdio:
        // Close-on-exec keeps the caller's end out of programs started later.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) break;
        door_end = pair[0];
        caller = pair[1];
        wiring = kind == Kind::fd ? "fd:5" : "stdio";
        break;
      case Kind::pty:
        wiring = "pty";
        break;
      case Kind::device: {
        int slave = -1;
        if (openpty(&caller, &slave, nullptr, nullptr, nullptr) != 0) break;
        wiring = ttyname(slave);
        // The door opens the terminal by name, so only the master stays open here, as the caller's
        // end.
        close(slave);
        break;
      }
    }
  }
  ~CallerLine() {
    for (int fd : {door_end, caller, listener})
      if (fd >= 0) close(fd);
  }
  // Once the door runs: the caller comes (or is come to) as the kind needs,
  // `said` being what the door has written to its standard error so far.
  bool connect(Kind kind, const std::function<std::string()>& said) {
    std::string text;  // what the matches point into
    const auto until = [&](const std::regex& re, std::smatch& m) {
      // 250 rounds of 20 ms give the door at least five seconds to write the line.
      for (int i = 0; i < 250; ++i) {
        text = said();
        if (std::regex_search(text, m, re)) return true;
        usleep(20 * 1000);
      }
      return false;
    };
    std::smatch m;
    if (kind == Kind::tcp_listen) {
      // The wiring asks for port 0, so the port really taken is known only from the door's
      // message.
      if (!until(std::regex("waiting for a caller on ([0-9.]+:[0-9]+)"), m)) return false;
      caller = connect_to(m[1].str());
    } else if (kind == Kind::tcp_connect) {
      // The wait is bounded here, since accept4 alone would block for good if the door never
      // called.
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return false;
      caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } else if (kind == Kind::pty) {
      // The newline in the pattern keeps a half-read name from matching, such as /dev/pts/1 out of
      // /dev/pts/12.
      if (!until(std::regex("COM1: (/dev/pts/[0-9]+)\n"), m)) return false;
      caller = open(m[1].str().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    // For fd, stdio and device the constructor has already opened the caller's end, so nothing is
    // waited for.
    return caller >= 0;
  }
  void types(const std::string& s) { (void)!::write(caller, s.data(), s.size()); }
};

class ShellDescriptors : public ::testing::TestWithParam<Case> {};

TEST_P(ShellDescriptors, TheShellAndItsCommandsGetOnlyTheirThreeStreams) {
  const Case& c = GetParam();
  const std::string runtime = sysop_test::private_folder("shellfds");
  ASSERT_FALSE(runtime.empty());
  CallerLine line(c.kind);
  ASSERT_FALSE(line.wiring.empty());
  const Environment env{{"DOORKIT_COM1", line.wiring},
                        {"DOORKIT_GRAPHICS", "none"},
                        {"DOORKIT_SCREEN", c.attached ? "none" : "terminal"},
                        {"XDG_RUNTIME_DIR", runtime},
                        {"COMSPEC", "/bin/sh"},
                        {"PS1", "dos-shell$ "}};
  // Declared after `line`, so on an early return the sessions are destroyed before the caller's
  // descriptors are closed.
  std::unique_ptr<PtySession> sysop;
  std::unique_ptr<HeadlessDoor> headless;
  if (c.attached) {
    DoorStreams streams;
    if (c.kind == Kind::stdio) streams.stdio = line.door_end;
    if (c.kind == Kind::fd) streams.handed = line.door_end;
    headless = std::make_unique<HeadlessDoor>(QUELLIX_BINARY_DIR "/quellix",
                                              std::vector<std::string>{"examples/remote/remote.cfg"}, env,
                                              QUELLIX_SOURCE_DIR, nullptr, streams);
    ASSERT_TRUE(line.connect(c.kind, [&] { return headless->read_errors(); })) << headless->said;
    // Its socket is offered once the call is known.
    bool offered = false;
    for (int i = 0; i < 250 && !offered; ++i, usleep(20 * 1000)) {
      // The folder may not exist yet; with an error code the iterator is then simply empty instead
      // of throwing.
      std::error_code ignored;
      for (const auto& e : std::filesystem::directory_iterator(runtime + "/quellix", ignored))
        offered = offered || e.path().extension() == ".sock";
    }
    ASSERT_TRUE(offered) << headless->read_errors();
    sysop = PtySession::run(QUELLIX_BINARY_DIR "/quellix-sysop", {"attach", "1"}, {{"XDG_RUNTIME_DIR", runtime}});
  } else {
    const int door_end = line.door_end;
    const bool fd_line = c.kind == Kind::fd;
    sysop = PtySession::run_function(
        [door_end, fd_line] {
          // dup2 clears close-on-exec on the copy, so 5 survives the exec.
          if (fd_line) dup2(door_end, 5);
          if (chdir(QUELLIX_SOURCE_DIR) != 0) return 126;
          execl(QUELLIX_BINARY_DIR "/quellix", "quellix", "examples/remote/remote.cfg", static_cast<char*>(nullptr));
          return 127;
        },
        env);
    ASSERT_TRUE(sysop);
    ASSERT_TRUE(line.connect(c.kind, [&] {
      // On its own terminal the door's messages arrive through the pty, so each look must first
      // read what is waiting.
      sysop->pump(20ms);
      return sysop->output();
    })) << sysop->output();
  }
  ASSERT_TRUE(sysop);
  ASSERT_TRUE(sysop->wait_for_text("Please try again later!", 10s)) << sysop->screen_text();
  // The literal is split because d is a hex digit and would be read as part of the escape.
  sysop->write("\x1b" "d");  // Alt-D
  ASSERT_TRUE(sysop->wait_for_text("dos-shell$", 10s)) << sysop->output();
  // The echoed command line cannot match the pattern below, which allows only digits and spaces
  // between the markers; the unquoted substitution joins ls's lines with spaces.
  sysop->write("echo FDS $(ls /proc/self/fd) END\r");
  std::smatch m;
  const std::regex listed("FDS ([0-9 ]+) END");
  ASSERT_TRUE(sysop->wait_until([&] { return std::regex_search(sysop->output(), m, listed); })) << sysop->output();
  // ls's own three, and the folder it lists.
  EXPECT_EQ(m[1].str(), "0 1 2 3");
  sysop->write("exit\r");
  ASSERT_TRUE(sysop->wait_for_text("Time Left", 10s)) << sysop->screen_text();
  line.types("y");
  if (headless) {
    for (int i = 0; i < 500 && !process_ended(headless->pid); ++i) usleep(10 * 1000);
    EXPECT_TRUE(process_ended(headless->pid));
  } else {
    const auto status = sysop->wait_exit(10s);
    ASSERT_TRUE(status);
    // The door exits with the code of the key the caller typed, here 121.
    EXPECT_EQ(status->code, 'y');
  }
  std::filesystem::remove_all(runtime);
}

// Six kinds in two settings less one: stdio has no local case, since there the standard streams
// are the sysop's terminal.
INSTANTIATE_TEST_SUITE_P(EveryLine, ShellDescriptors,
                         ::testing::Values(Case{"LocalTcpListen", Kind::tcp_listen, false},
                                           Case{"LocalTcpConnect", Kind::tcp_connect, false},
                                           Case{"LocalFd", Kind::fd, false}, Case{"LocalPty", Kind::pty, false},
                                           Case{"LocalDevice", Kind::device, false},
                                           Case{"AttachedTcpListen", Kind::tcp_listen, true},
                                           Case{"AttachedTcpConnect", Kind::tcp_connect, true},
                                           Case{"AttachedFd", Kind::fd, true},
                                           Case{"AttachedStdio", Kind::stdio, true},
                                           Case{"AttachedPty", Kind::pty, true},
                                           Case{"AttachedDevice", Kind::device, true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
