// The sysop's socket and terminal against other local accounts and against
// clients that misbehave: the sysop's own terminal never reaches the door,
// a socket its owner did not make in a folder is never used, no client can
// stall the door, and the sysop's terminal is put back when the door dies.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/presenters/sysop_attach.h"
#include "tests/e2e/sysop_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using namespace sysop_test;
using testing_support::PtySession;
using testing_support::receive_until;

// Connects to a Unix socket; -1 when nobody listens.
int connect_unix(const std::string& path, bool nonblocking = false) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// A socket listening at `path`, as a door's is; -1 when it cannot be made.
int listen_unix(const std::string& path) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0) return -1;
  return listener;
}

// Reads a client's request within `ms`; the first descriptor that came
// with it, -1 when none did, -2 when no request came.
int receive_request(int client, int ms) {
  char data[512];
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  iovec io{data, sizeof data};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  pollfd p{client, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0 || recvmsg(client, &msg, 0) <= 0) return -2;
  const cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (!c || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

// Root attached to a door that runs as the board's account: a process of
// that account copies every descriptor out of the door while root is
// attached, and none of them is root's terminal; after root detaches,
// writing to them reaches nothing root sees.
TEST(AttachRelay, TheDoorNeverHoldsTheSysopsTerminal) {
  LocalAccount board;
  if (!board.made) GTEST_SKIP() << "needs root and useradd to run the door as another account";
  OpenFolder world;
  const std::string shared = folder_for_others("shared"), runtime = private_folder("attach");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  HeadlessDoor door(world.path + "/quellix", {world.path + "/door.cfg"},
                    {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"},
                     {"DOORKIT_SYSOP_FOLDER", shared},
                     {"XDG_RUNTIME_DIR", ""}},
                    world.path, &board);
  const int caller = door.connect_caller();
  ASSERT_GE(caller, 0) << door.said;
  ASSERT_FALSE(wait_for_socket(shared).empty()) << door.read_errors();
  auto sysop = PtySession::run(SYSOP_TOOL, {"attach", std::to_string(door.pid)},
                               {{"DOORKIT_SYSOP_FOLDER", shared}, {"XDG_RUNTIME_DIR", runtime}});
  ASSERT_TRUE(sysop);
  ASSERT_TRUE(sysop->wait_until([&] { return shows_status_line(*sysop); })) << sysop->screen_text();
  struct stat sysops_terminal {};
  ASSERT_EQ(stat(("/proc/" + std::to_string(sysop->pid()) + "/fd/0").c_str(), &sysops_terminal), 0);

  // The board's account takes copies of all the door has open.
  int report[2], go_on[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(go_on), 0);
  const pid_t door_pid = door.pid;
  const ChildProcess thief(fork());
  if (thief.pid == 0) {
    close(report[0]);
    close(go_on[1]);
    if (!board.become()) _exit(1);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, door_pid, 0));
    std::vector<int> copies;
    int terminals = 0;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(door_pid) + "/fd", ignored)) {
      const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, std::stoi(e.path().filename()), 0));
      if (copy < 0) continue;
      struct stat st {};
      fstat(copy, &st);
      if (S_ISCHR(st.st_mode) && st.st_rdev == sysops_terminal.st_rdev) ++terminals;
      copies.push_back(copy);
    }
    const std::string found = std::to_string(copies.size()) + " " + std::to_string(terminals) + "\n";
    (void)!write(report[1], found.data(), found.size());
    char c;
    (void)!read(go_on[0], &c, 1);  // root has detached
    for (int copy : copies) {
      if (isatty(copy)) (void)!write(copy, "INJECTED", 8);
    }
    _exit(0);
  }
  close(report[1]);
  close(go_on[0]);
  const std::string found = receive_until(report[0], testing_support::ends_with("\n"), 5s);
  int copied = 0, terminals = -1;
  ASSERT_EQ(std::sscanf(found.c_str(), "%d %d", &copied, &terminals), 2) << found;
  EXPECT_GT(copied, 3) << "the account could copy the door's descriptors";
  EXPECT_EQ(terminals, 0) << "the door held the sysop's own terminal";

  sysop->write("\x1d");  // Ctrl-]
  const auto detached = sysop->wait_exit();
  ASSERT_TRUE(detached && detached->exited) << sysop->output();
  const std::size_t after_detach = sysop->output().size();
  ASSERT_EQ(write(go_on[1], "x", 1), 1);
  for (int i = 0; i < 250 && !testing_support::process_ended(thief.pid); ++i) usleep(20 * 1000);
  sysop->pump(300ms);
  EXPECT_EQ(sysop->output().find("INJECTED", after_detach), std::string::npos);
  EXPECT_TRUE(sysop->terminal_sane());
  close(report[0]);
  close(go_on[1]);
  close(caller);
  std::filesystem::remove_all(shared);
  std::filesystem::remove_all(runtime);
}

// Another account's socket, left in the sysop's folder that a careless
// hand opened to everyone, is never connected to; the door that takes the
// folder over removes it.
TEST(AttachRelay, ASocketItsFoldersOwnerDidNotMakeIsNeverUsed) {
  LocalAccount stranger;
  if (!stranger.made) GTEST_SKIP() << "needs root and useradd for the stranger's socket";
  const std::string runtime = folder_for_others("attach");
  const std::string folder = runtime + "/quellix";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  namespace fs = std::filesystem;
  fs::permissions(runtime, fs::perms::all);
  fs::permissions(folder, fs::perms::all);
  // Node 47: no other test's door has it, and root sees every door.
  const std::string planted = folder + "/node47-1.sock";
  // The stranger's fake door: it reports every connection and the
  // descriptors that came with it.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const ChildProcess fake(fork());
  if (fake.pid == 0) {
    close(report[0]);
    if (!stranger.become()) _exit(1);
    const int listener = listen_unix(planted);
    if (listener < 0) _exit(2);
    (void)!write(report[1], "ready\n", 6);
    for (;;) {
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      (void)!write(client, "Password: ", 10);
      const int given = receive_request(client, 1000);
      const std::string line = std::string("connected, descriptors: ") + (given >= 0 ? "yes" : "no") + "\n";
      (void)!write(report[1], line.data(), line.size());
      close(client);
    }
  }
  close(report[1]);
  ASSERT_EQ(receive_until(report[0], testing_support::ends_with("\n"), 5s), "ready\n");
  const Environment env{{"XDG_RUNTIME_DIR", runtime}, {"DOORKIT_SYSOP_FOLDER", runtime + "/none"}};
  auto sysop = PtySession::run(SYSOP_TOOL, {"attach", "47"}, env);
  auto status = sysop->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 1) << sysop->output();
  EXPECT_NE(sysop->output().find("no running door with node or pid 47"), std::string::npos) << sysop->output();
  EXPECT_EQ(receive_until(report[0], [](const std::string& s) { return !s.empty(); }, 300ms), "")
      << "the stranger's socket was connected to";

  // A door of the sysop's takes the folder over: the planted socket goes,
  // and attaching finds that door.
  testing_support::Door door(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
                             {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, env[0], env[1]}, QUELLIX_SOURCE_DIR);
  const int caller = door.connect();
  ASSERT_GE(caller, 0) << door.errors;
  struct stat gone {};
  for (int i = 0; i < 250 && lstat(planted.c_str(), &gone) == 0; ++i) usleep(20 * 1000);
  EXPECT_NE(lstat(planted.c_str(), &gone), 0) << "the door removed what it did not make";
  sysop = PtySession::run(SYSOP_TOOL, {"attach", std::to_string(door.pid)}, env);
  ASSERT_TRUE(sysop->wait_until([&] { return shows_status_line(*sysop); })) << sysop->output();
  sysop->write("\x1d");
  EXPECT_TRUE(sysop->wait_exit());
  EXPECT_EQ(receive_until(report[0], [](const std::string& s) { return !s.empty(); }, 100ms), "");
  close(report[0]);
  close(caller);
  fs::remove_all(runtime);
}

// A door with its caller and its socket, as root, in a folder of its own.
struct SocketCall {
  std::string runtime = private_folder("attach");
  Environment env{{"XDG_RUNTIME_DIR", runtime}, {"DOORKIT_SYSOP_FOLDER", runtime + "/none"}};
  HeadlessDoor door{QUELLIX_BINARY_DIR "/quellix",
                    {"examples/remote/remote.cfg"},
                    {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, env[0], env[1]},
                    QUELLIX_SOURCE_DIR};
  int caller = door.connect_caller();
  std::string socket = wait_for_socket(runtime);
  ~SocketCall() {
    if (caller >= 0) close(caller);
    std::filesystem::remove_all(runtime);
  }
  void caller_types(const std::string& s) { (void)!::write(caller, s.data(), s.size()); }
};

// Silent connections, one every 50 ms: the caller's key and SIGTERM still
// end the door at once.
TEST(AttachRelay, SilentClientsDoNotStallTheDoor) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "the caller's key");
    SocketCall call;
    ASSERT_GE(call.caller, 0) << call.door.said;
    ASSERT_FALSE(call.socket.empty());
    receive_until(call.caller, testing_support::ends_with(testing_support::QUELLIX_NOTICE_END));
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
      std::vector<int> silent;
      for (int i = 0; i < 120 && flooding; ++i) {
        const int fd = connect_unix(call.socket, true);
        if (fd >= 0) silent.push_back(fd);
        std::this_thread::sleep_for(50ms);
      }
      for (int fd : silent) close(fd);
    });
    std::this_thread::sleep_for(1s);
    const auto asked = std::chrono::steady_clock::now();
    if (by_signal) {
      kill(call.door.pid, SIGTERM);
    } else {
      call.caller_types("k");
    }
    const int status = call.door.wait_exit(8s);
    const auto took = std::chrono::steady_clock::now() - asked;
    flooding = false;
    flood.join();
    EXPECT_EQ(status, by_signal ? 0 : 'k');
    EXPECT_LT(took, 2500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

// A sysop's terminal that stops reading (the test holds the pty's far end
// and never reads it) while the door draws the chat: the caller is served
// all the while, the door lets go of that terminal after 5 s and still
// ends at once on SIGTERM.
TEST(AttachRelay, ATerminalThatStopsReadingNeverHoldsTheCaller) {
  SocketCall call;
  ASSERT_GE(call.caller, 0) << call.door.said;
  ASSERT_FALSE(call.socket.empty());
  receive_until(call.caller, testing_support::ends_with(testing_support::QUELLIX_NOTICE_END));
  const int connection = connect_unix(call.socket);
  ASSERT_GE(connection, 0);
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  const std::string request = "attach view=0 sixel=0 unicode=1 term=xterm-256color\n";
  int fds[2] = {slave, dup(slave)};
  iovec io{const_cast<char*>(request.data()), request.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  ASSERT_EQ(sendmsg(connection, &msg, MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  close(fds[0]);
  close(fds[1]);
  ASSERT_EQ(receive_until(connection, testing_support::ends_with("\n"), 5s), "ok\n");

  (void)!write(master, "\x1b[21~", 5);  // F10
  ASSERT_NE(receive_until(call.caller, [](const std::string& s) { return s.find(" Chat Mode ") != std::string::npos; }),
            "");
  // Full redraws and typing for two seconds, none of it read.
  const auto until = std::chrono::steady_clock::now() + 2s;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    size.ws_row = static_cast<unsigned short>(25 + i % 2);
    ioctl(master, TIOCSWINSZ, &size);
    (void)!write(master, "abcdefghij\r", 11);
    std::this_thread::sleep_for(20ms);
  }
  receive_until(call.caller, [](const std::string&) { return false; }, 100ms);
  const auto typed = std::chrono::steady_clock::now();
  call.caller_types("hello");
  const std::string echoed = receive_until(call.caller, [](const std::string& s) { return s.find('o') != std::string::npos; }, 3s);
  EXPECT_NE(echoed.find("hello"), std::string::npos) << "the caller's chat was not served";
  EXPECT_LT(std::chrono::steady_clock::now() - typed, 1s);

  const std::string farewell = receive_until(connection, testing_support::ends_with("\n"), 8s);
  EXPECT_EQ(farewell, host::TERMINAL_STALLED);
  const auto asked = std::chrono::steady_clock::now();
  kill(call.door.pid, SIGTERM);
  EXPECT_EQ(call.door.wait_exit(8s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
  close(connection);
  close(master);
}

// The door killed while attached, with the RIPscrip screen as sixel (mouse
// reports on, the cursor hidden, the alternate screen): the sysop's
// terminal comes back with all of them off.
TEST(AttachRelay, TheSysopsTerminalIsPutBackWhenTheDoorDies) {
  const std::string runtime = private_folder("attach");
  const std::string config = runtime + "/door.cfg", log = runtime + "/keys.log";
  std::ofstream(config) << "GAP\r\n" QUELLIX_SOURCE_DIR "/examples/dropfiles/gap\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nFULLRIP\r\n";
  int name[2];
  ASSERT_EQ(pipe(name), 0);
  ASSERT_EQ(write(name[1], "Sam\r", 4), 4);
  const Environment env{{"XDG_RUNTIME_DIR", runtime}, {"DOORKIT_SYSOP_FOLDER", runtime + "/none"}};
  HeadlessDoor door(QUELLIX_BINARY_DIR "/window_test_door", {config, "LOCAL"},
                    {env[0], env[1], {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"WINDOW_DOOR_LOG", log}},
                    QUELLIX_SOURCE_DIR, nullptr, DoorStreams{-1, false, name[0]});
  close(name[0]);
  ASSERT_FALSE(wait_for_socket(runtime).empty()) << door.read_errors();
  auto sysop = PtySession::run(SYSOP_TOOL, {"attach", "1"}, {env[0], env[1], {"DOORKIT_GRAPHICS", "sixel"}});
  ASSERT_TRUE(sysop->wait_until([&] { return sysop->output().find("\x1bP") != std::string::npos; }))
      << sysop->screen_text();
  EXPECT_FALSE(sysop->cursor_visible());
  const std::size_t before = sysop->output().size();
  kill(door.pid, SIGKILL);
  const auto status = sysop->wait_exit();
  ASSERT_TRUE(status && status->exited) << sysop->output().substr(before);
  const std::string after = sysop->output().substr(before);
  EXPECT_NE(after.find("\x1b[?1000l"), std::string::npos) << "mouse reports off";
  EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "the normal screen";
  EXPECT_TRUE(sysop->cursor_visible());
  EXPECT_TRUE(sysop->terminal_sane());
  EXPECT_NE(after.find("the door has gone"), std::string::npos) << after;
  close(name[1]);
  std::filesystem::remove_all(runtime);
}

// A door's process is another account's, and what it writes to the relay
// is not to be trusted: a title, the clipboard or a link never reaches the
// sysop's terminal, the picture does.
TEST(AttachRelay, WhatTheDoorWritesReachesTheSysopsTerminalAsAPictureOnly) {
  const std::string runtime = private_folder("attach");
  const std::string folder = runtime + "/quellix";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t fake = fork();
  if (fake == 0) {
    // Serves one attach as a door does, then writes what a hostile one would.
    close(ready[0]);
    const std::string path = folder + "/node9-" + std::to_string(getpid()) + ".sock";
    const int listener = listen_unix(path);
    if (listener < 0) _exit(2);
    (void)!write(ready[1], "ready\n", 6);
    for (;;) {
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0) _exit(3);
      const int screen = receive_request(client, 5000);
      if (screen < 0) {
        close(client);  // a look from the tool before it attaches
        continue;
      }
      (void)!write(client, "ok\n", 3);
      const std::string hostile = "before\x1b]52;c;U0VDUkVU\x07\x1b]0;owned\x07\x1b]8;;http://x/\x07link\x1b]8;;\x07"
                                  "\x1bP$qm\x1b\\\xc2\x9d" "2;again\x07 after\r\n";
      (void)!write(screen, hostile.data(), hostile.size());
      usleep(300 * 1000);
      _exit(0);
    }
  }
  close(ready[1]);
  ASSERT_EQ(receive_until(ready[0], testing_support::ends_with("\n"), 5s), "ready\n");
  close(ready[0]);
  const Environment env{{"XDG_RUNTIME_DIR", runtime}, {"DOORKIT_SYSOP_FOLDER", runtime + "/none"}};
  auto sysop = PtySession::run(SYSOP_TOOL, {"attach", std::to_string(fake)}, env);
  ASSERT_TRUE(sysop->wait_until([&] { return sysop->output().find("after") != std::string::npos; })) << sysop->output();
  const std::string out = sysop->output();
  EXPECT_NE(out.find("before"), std::string::npos) << out;
  EXPECT_NE(out.find("link"), std::string::npos) << out;
  for (const char* kept_out : {"U0VDUkVU", "owned", "http://x/", "$qm", "\xc2\x9d"})
    EXPECT_EQ(out.find(kept_out), std::string::npos) << kept_out << " reached the terminal: " << out;
  EXPECT_TRUE(sysop->wait_exit());
  int status = 0;
  waitpid(fake, &status, 0);
  std::filesystem::remove_all(runtime);
}

}  // namespace
