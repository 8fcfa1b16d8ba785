// The sysop attaching to a headless door with quellix-sysop: the door on a
// TCP line with a caller (a libvterm screen), the sysop's client on a pty.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/support/caller_screen.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

using namespace testing_support;

namespace {

const std::string SYSOP_TOOL = QUELLIX_BINARY_DIR "/quellix-sysop";

struct AttachedCall {
  std::string runtime;  // the sockets' folder of this test alone
  std::unique_ptr<Door> door;
  int caller_fd = -1;
  caller_test::CallerScreen caller;

  AttachedCall() {
    // In /tmp, not the test's private folder: a stranger must reach it.
    char pattern[] = "/tmp/quellix-attach-XXXXXX";
    if (mkdtemp(pattern)) runtime = pattern;
    door = std::make_unique<Door>(QUELLIX_BINARY_DIR "/quellix", std::vector<std::string>{"examples/remote/remote.cfg"},
                                  Environment{{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"},
                                              {"XDG_RUNTIME_DIR", runtime},
                                              {"COMSPEC", "/bin/sh"},
                                              {"PS1", "dos-shell$ "}},
                                  QUELLIX_SOURCE_DIR);
    caller_fd = door->connect();
  }
  ~AttachedCall() {
    if (caller_fd >= 0) close(caller_fd);
    door.reset();
    if (!runtime.empty()) std::filesystem::remove_all(runtime);
  }
  void read_caller() { caller.feed_available(caller_fd); }
  void caller_types(const std::string& s) {
    ASSERT_EQ(::write(caller_fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // Waits for the door's socket (the door names it once its call is known).
  bool socket_ready() { return testing_support::sysop_socket_offered(runtime); }
  std::unique_ptr<PtySession> attach(const std::vector<std::string>& args) {
    return PtySession::run(SYSOP_TOOL, args, {{"XDG_RUNTIME_DIR", runtime}});
  }
  std::string pid() const { return std::to_string(door->pid); }
  // Both screens pumped until `ready`.
  bool until(PtySession& sysop, const std::function<bool()>& ready, std::chrono::milliseconds timeout = 5s) {
    return sysop.wait_until(
        [&] {
          read_caller();
          return ready();
        },
        timeout);
  }
};

std::string host_notice() { return "No sysop attached: the DOS shell runs only on an attached terminal"; }

bool shows_status_line(PtySession& s) { return s.row_text(24).find("Time Left") != std::string::npos; }

// A door with its caller connected and its socket offered.
class Attach : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(call.caller_fd, 0) << call.door->errors;
    ASSERT_TRUE(call.socket_ready());
  }
  AttachedCall call;
};

}  // namespace

TEST_F(Attach, ListShowsTheDoorAndItsCall) {
  auto list = PtySession::run(SYSOP_TOOL, {"list"}, {{"XDG_RUNTIME_DIR", call.runtime}}, 25, 120);
  ASSERT_TRUE(list);
  const auto status = list->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 0);
  // Run as root, the list has every door on the machine: this one's row.
  std::string row;
  std::istringstream rows(list->output());
  for (std::string r; std::getline(rows, r);)
    if (r.find(" " + call.pid() + " ") != std::string::npos) row = r;
  for (const std::string& part : {std::string("1"), call.pid(), std::string("Jane Caller"), std::string("Quellix v1.1"),
                                  std::string("tcp-listen"), std::string("no")})
    EXPECT_NE(row.find(part), std::string::npos) << part << " in: " << list->screen_text();
  struct stat folder {};
  ASSERT_EQ(stat((call.runtime + "/quellix").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Attach, chat both ways, detach: the terminal comes back sane and the door
// still serves its caller.
TEST_F(Attach, ChatBothWaysThroughAnAttachedTerminalThenDetach) {
  auto sysop = call.attach({"attach", "1"});
  ASSERT_TRUE(sysop);
  ASSERT_TRUE(call.until(*sysop, [&] { return shows_status_line(*sysop); })) << sysop->screen_text();
  EXPECT_NE(sysop->screen_text().find("Please try again later!"), std::string::npos) << sysop->screen_text();

  sysop->write("\x1b[21~");  // F10
  ASSERT_TRUE(call.until(*sysop, [&] { return sysop->row_text(10).find("[ Chat Mode ]") != std::string::npos; }))
      << sysop->screen_text();
  sysop->write("hello caller");
  ASSERT_TRUE(call.until(*sysop, [&] { return call.caller.row_text(1, 1, 12) == "hello caller"; }));
  call.caller_types("hi sysop");
  ASSERT_TRUE(call.until(*sysop, [&] { return sysop->row_text(11) == "hi sysop"; })) << sysop->screen_text();
  sysop->write("\x1b");  // the sysop's Escape ends the chat
  ASSERT_TRUE(call.until(*sysop, [&] { return sysop->row_text(10).find("[ Chat Mode ]") == std::string::npos; }));

  sysop->write("\x1d");  // Ctrl-]
  const auto status = sysop->wait_exit();
  ASSERT_TRUE(status && status->exited) << sysop->output();
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(sysop->output().find("detached"), std::string::npos);
  EXPECT_TRUE(sysop->terminal_sane());

  call.caller_types("y");
  EXPECT_EQ(call.door->exit_status(), 'y');
}

TEST_F(Attach, OneKeyboardAtATimeButAnyNumberMayWatch) {
  auto first = call.attach({"attach", call.pid()});
  ASSERT_TRUE(call.until(*first, [&] { return shows_status_line(*first); })) << first->screen_text();

  auto second = call.attach({"attach", "1"});
  const auto refused = second->wait_exit();
  ASSERT_TRUE(refused && refused->exited);
  EXPECT_EQ(refused->code, 1);
  EXPECT_NE(second->output().find("another sysop has the keyboard"), std::string::npos) << second->output();

  auto watcher = call.attach({"attach", "--view", "1"});
  ASSERT_TRUE(call.until(*watcher, [&] { return shows_status_line(*watcher); })) << watcher->screen_text();
  watcher->write("z");  // a watcher's keys go nowhere
  watcher->pump(300ms);
  first->write("k");
  EXPECT_EQ(call.door->exit_status(), 'k');
  EXPECT_TRUE(first->wait_exit());
  EXPECT_TRUE(watcher->wait_exit());
  EXPECT_NE(watcher->output().find("the door has ended"), std::string::npos);
}

TEST_F(Attach, AnotherUserIsRefused) {
  const passwd* nobody = getpwnam("nobody");
  if (getuid() != 0 || !nobody) GTEST_SKIP() << "needs root to run the client as nobody";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  std::string socket;
  for (const auto& e : std::filesystem::directory_iterator(call.runtime + "/quellix")) socket = e.path();
  // The build folder may be closed to others (a clone in a mktemp folder):
  // the stranger runs a copy of the tool from a folder anyone may enter.
  char tool_folder[] = "/tmp/quellix-stranger-XXXXXX";
  ASSERT_NE(mkdtemp(tool_folder), nullptr);
  const std::string tool = std::string(tool_folder) + "/quellix-sysop";
  ASSERT_TRUE(std::filesystem::copy_file(SYSOP_TOOL, tool));
  std::filesystem::permissions(tool_folder, std::filesystem::perms(0755));
  std::filesystem::permissions(tool, std::filesystem::perms(0755));
  // Named by its path: a stranger's own folder holds no doors.
  const auto attach_as_stranger = [&] {
    return PtySession::run_function([uid, gid, socket, tool] {
      if (setgid(gid) != 0 || setuid(uid) != 0) return 99;
      execl(tool.c_str(), tool.c_str(), "attach", socket.c_str(), static_cast<char*>(nullptr));
      return 98;
    });
  };
  auto stranger = attach_as_stranger();
  auto status = stranger->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 1) << stranger->output();
  EXPECT_NE(stranger->output().find("Permission denied"), std::string::npos) << stranger->output();
  EXPECT_EQ(stranger->output().find("Time Left"), std::string::npos) << "nothing of the door's screen";
  // A folder and socket left open to everyone by a careless hand: the door
  // still asks who is at the other end.
  namespace fs = std::filesystem;
  fs::permissions(call.runtime, fs::perms::all);
  fs::permissions(call.runtime + "/quellix", fs::perms::all);
  fs::permissions(socket, fs::perms::all);
  stranger = attach_as_stranger();
  status = stranger->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 1) << stranger->output();
  EXPECT_NE(stranger->output().find("only the door's own user and root may attach"), std::string::npos)
      << stranger->output();
  EXPECT_EQ(stranger->output().find("Time Left"), std::string::npos) << "nothing of the door's screen";
  call.caller_types("n");
  EXPECT_EQ(call.door->exit_status(), 'n');
  std::filesystem::remove_all(tool_folder);
}

// A killed client: the door drops its terminal, carries on headless, and
// the keyboard is free for the next sysop; Alt-D there runs the shell on
// the attached terminal.
TEST_F(Attach, TheDoorOutlivesAKilledClientAndItsShellRunsOnTheNextOne) {
  auto first = call.attach({"attach", "1"});
  ASSERT_TRUE(call.until(*first, [&] { return shows_status_line(*first); }));
  kill(first->pid(), SIGKILL);
  first->wait_exit();

  auto next = call.attach({"attach", "1"});
  ASSERT_TRUE(call.until(*next, [&] { return shows_status_line(*next); })) << next->output();
  next->write("\x1b" "d");  // Alt-D
  ASSERT_TRUE(call.until(*next, [&] { return next->output().find("dos-shell$") != std::string::npos; }))
      << next->output();
  next->write("echo shell-$((6*7))\n");
  ASSERT_TRUE(next->wait_for_text("shell-42")) << next->output();
  next->write("exit\n");
  ASSERT_TRUE(call.until(*next, [&] { return shows_status_line(*next); }));
  call.caller_types("x");
  EXPECT_EQ(call.door->exit_status(), 'x');
}

// Headless with nobody attached, Alt-D (here from standard input, a pty)
// runs no shell: the refusal is on standard error and, for a while, on the
// last row of any sysop screen, such as one attached right after.
TEST(AttachShell, RefusedWithANoticeWhenNobodyIsAttached) {
  std::string runtime = testing::TempDir() + "attach-XXXXXX";
  ASSERT_TRUE(mkdtemp(runtime.data()));
  ASSERT_EQ(::chdir(QUELLIX_SOURCE_DIR), 0);
  auto door = PtySession::run(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
                              {{"DOORKIT_SCREEN", "none"},
                               {"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"},
                               {"XDG_RUNTIME_DIR", runtime},
                               {"COMSPEC", "/bin/sh"},
                               {"PS1", "dos-shell$ "}});
  ASSERT_TRUE(door->wait_for_text("waiting for a caller on")) << door->output();
  std::smatch m;
  const std::string said = door->output();
  ASSERT_TRUE(std::regex_search(said, m, std::regex("on ([0-9.]+:[0-9]+)")));
  const int caller = connect_to(m[1].str());
  ASSERT_GE(caller, 0);
  caller_test::CallerScreen screen;
  ASSERT_TRUE(door->wait_until([&] {
    screen.feed_available(caller);
    return screen.row_text(18).find("Quellix Test BBS") != std::string::npos;
  }));

  door->write("\x1b" "d\x04");  // Alt-D, handed over by Ctrl-D as the pty is in line mode
  ASSERT_TRUE(door->wait_until([&] { return door->output().find(host_notice()) != std::string::npos; }))
      << door->output();
  door->pump(300ms);
  EXPECT_EQ(door->output().find("dos-shell$"), std::string::npos) << "no shell on the door's own streams";

  auto sysop = PtySession::run(SYSOP_TOOL, {"attach", "1"}, {{"XDG_RUNTIME_DIR", runtime}});
  ASSERT_TRUE(sysop->wait_until([&] { return sysop->row_text(24).find("No sysop attached") != std::string::npos; }))
      << sysop->screen_text();
  sysop->write("k");
  EXPECT_TRUE(door->wait_exit(10s));
  close(caller);
  std::filesystem::remove_all(runtime);
}
