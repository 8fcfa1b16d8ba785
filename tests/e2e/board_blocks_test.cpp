// Each board's launch replayed with the very block the sysop's guide shows
// for it (read from docs/sysop-guide.md): the line the board hands over,
// the drop file it writes, the environment and folder it gives. For each:
// the door's report (--diagnose) gives the caller's size, the caller sees
// the greeting on a screen of that size, and a key ends the door with its
// status.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/caller_terminal.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ends_with;
using testing_support::receive_until;

// A door started under load (a sanitizer build, a busy machine) may take a
// while to reach its first screen.
constexpr std::chrono::seconds START{20};

const std::string BOARD = "Quellix Test BBS";

// ---- the guide ----------------------------------------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of the guide's "### " section that starts with `heading`.
std::string guide_section(const std::string& heading) {
  const std::string guide = read_file(QUELLIX_SOURCE_DIR "/docs/sysop-guide.md");
  const std::size_t start = guide.find("\n### " + heading);
  if (start == std::string::npos) return "";
  const std::size_t end = guide.find("\n#", start + 5);
  return guide.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The first match of `pattern`'s group 1 in `text` ("" when none).
std::string first(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

std::vector<std::string> quoted_strings(const std::string& text) {
  std::vector<std::string> out;
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
    const std::size_t end = line.find(' ', at);
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// ---- the board's launch ---------------------------------------------------------

// How the board starts the door: its command, environment and folder, what
// stands on standard input and output, and the descriptors it hands over.
struct Launch {
  std::vector<std::string> argv;
  testing_support::Environment env;
  bool only_this_environment = false;  // else the test's own, plus env
  std::string folder;
  int stdio = -1;                      // standard input and output; -1: /dev/null
  bool session_on_stdio = false;       // a session of its own, stdio its controlling terminal
  std::vector<std::pair<int, int>> descriptors;  // (number in the door, the test's descriptor)
};

// The started door, its standard error in a pipe; killed and reaped at the end.
struct Started {
  pid_t pid = -1;
  int error = -1;

  explicit Started(const Launch& l) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      if (l.session_on_stdio) setsid();
      const int in_out = l.stdio >= 0 ? l.stdio : open("/dev/null", O_RDWR);
      dup2(pipe_fds[1], 2);
      dup2(in_out, 0);
      dup2(in_out, 1);
      if (l.session_on_stdio) ioctl(0, TIOCSCTTY, 0);
      for (const auto& [number, from] : l.descriptors) {
        if (dup2(from, number) < 0) _exit(125);
      }
      if (chdir(l.folder.c_str()) != 0) _exit(126);
      if (l.only_this_environment) clearenv();
      for (const auto& [name, value] : l.env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (const auto& a : l.argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    error = pipe_fds[0];
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (error >= 0) close(error);
  }
  int wait_exit(std::chrono::milliseconds timeout = 10s) { return testing_support::reap(pid, timeout); }
};

// The launch with --diagnose in front of the configuration (the last
// argument): the report, from standard error and from `console` (what the
// door's standard output is, read from its other end), and the status.
std::pair<std::string, int> diagnose(Launch launch, int console) {
  launch.argv.insert(launch.argv.end() - 1, "--diagnose");
  Started door(launch);
  if (launch.stdio >= 0 && launch.stdio != console) close(launch.stdio);
  std::string report;
  const auto done = [&](const std::string& s) {
    const std::string all = report + s;
    return all.find("ready\n") != std::string::npos || all.find("\xfe") != std::string::npos;
  };
  for (int fd : {door.error, console}) {
    if (fd >= 0) report += receive_until(fd, done, START);
  }
  return {report, door.wait_exit()};
}

std::pair<int, int> pty(int rows, int columns, bool raw);

// The report of a launch on a pty of the caller's size of its own.
std::pair<std::string, int> diagnose_on_pty(Launch launch, int rows, int columns, bool raw) {
  const auto [board_side, door_side] = pty(rows, columns, raw);
  launch.stdio = door_side;
  auto result = diagnose(launch, -1);
  close(board_side);
  return result;
}

bool reports(const std::string& report, const std::string& line) {
  return ("\n" + report).find("\n" + line + "\r\n") != std::string::npos ||
         ("\n" + report).find("\n" + line + "\n") != std::string::npos;
}

// What the caller's terminal of `rows` x `columns` shows once the notice is
// there: the greeting's rows, 0-based.
struct CallerScreen {
  testing_support::CallerTerminal terminal;
  std::string bytes;
  CallerScreen(int fd, int rows, int columns) : terminal(fd, false, rows, columns) {}
  bool read_notice(int fd) {
    bytes += receive_until(fd, ends_with(testing_support::QUELLIX_NOTICE_END), START);
    terminal.feed(bytes);
    return ends_with(testing_support::QUELLIX_NOTICE_END)(bytes);
  }
  std::string row(int r, int columns = 80) const {
    std::string text;
    for (int c = 0; c < columns; ++c) text += terminal.cell(r, c);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

void send_text(int fd, const std::string& s) {
  ssize_t n = send(fd, s.data(), s.size(), MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) n = write(fd, s.data(), s.size());
  ASSERT_EQ(n, static_cast<ssize_t>(s.size()));
}

// The caller sees the greeting with their name at its place, and a key ends
// the door with that key's code.
void expect_greeting_then_key(Started& door, int caller, int rows, int columns, const std::string& name) {
  CallerScreen screen(-1, rows, columns);
  ASSERT_TRUE(screen.read_notice(caller)) << screen.bytes << "\n" << receive_until(door.error, ends_with("\n"), 1s);
  EXPECT_EQ(screen.row(8), std::string(24, ' ') + "Sorry... " + name);
  EXPECT_EQ(screen.row(9), std::string(29, ' ') + "... This door is in use.");
  EXPECT_EQ(screen.row(10), std::string(26, ' ') + "Please try again later!");
  send_text(caller, "k");
  EXPECT_EQ(door.wait_exit(), 'k');
}

// The board's folders under a scratch root: every absolute path a block
// names lies below it.
class BoardBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::TempDir() + "boards_" + std::to_string(getpid());
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The block's words with the board's own paths moved under the root and
  // the door the build's; `fill` gives the board's placeholders.
  std::string localised(std::string text, const std::vector<std::pair<std::string, std::string>>& fill) const {
    for (const char* prefix : {"/home/enigma/", "/sbbs/", "/wwiv/", "/opt/vision3/", "/mystic/", "/opt/maximus/"}) {
      text = replaced(text, prefix, root_ + prefix);
    }
    text = replaced(text, "/usr/bin/quellix", QUELLIX_BINARY_DIR "/quellix");
    for (const auto& [placeholder, value] : fill) text = replaced(text, placeholder, value);
    return text;
  }

  // The configuration a block names (its last argument), line 1 as given.
  void write_config(const std::string& path, const std::string& board_type) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << board_type << "\r\n/nowhere\r\n" << BOARD << "\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  }
  // DOOR.SYS: the example's 52 lines for `caller`, with line 1 as given.
  void write_door_sys(const std::string& folder, const std::string& caller, const std::string& port = "COM1:") {
    std::filesystem::create_directories(folder);
    std::string text = std::regex_replace(read_file(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS"), std::regex("Jane Caller"), caller);
    text.replace(0, text.find("\r\n"), port);
    std::ofstream(folder + "/DOOR.SYS", std::ios::binary) << text;
  }
  // CHAIN.TXT as WWIV writes it: 21 lines, the speed and port last.
  void write_chain_txt(const std::string& folder, const std::string& caller, const std::string& speed,
                       const std::string& port) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/CHAIN.TXT", std::ios::binary)
        << "1\r\n" << caller << "\r\n" << caller << "\r\n\r\n35\r\nM\r\n0\r\n01/01/26\r\n80\r\n25\r\n50\r\n0\r\n"
        << "0\r\n1\r\n0\r\n2700\r\n\r\n\r\nlog\r\n" << speed << "\r\n" << port << "\r\n";
  }
  void write_door32_sys(const std::string& folder, const std::string& type, int handle, const std::string& caller) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/door32.sys", std::ios::binary) << type << "\r\n" << handle << "\r\n38400\r\nThe Board 1.0\r\n17\r\n"
                                                            << caller << "\r\nJC\r\n20\r\n30\r\n1\r\n2\r\n";
  }

  std::string root_;
};

// A pty sized to the caller: (the board's side, the door's side).
std::pair<int, int> pty(int rows, int columns, bool raw) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {-1, -1};
  termios t{};
  tcgetattr(slave, &t);
  if (raw) cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  return {master, slave};
}

// ---- ENiGMA½ ---------------------------------------------------------------------

// abracadabra: a pty sized to the caller, the door's folder as the current
// folder, nothing in the environment but the block's `env` (and BBSDEV_DRP,
// set by a board that wrote that file). DOOR.SYS with COM0:, DOOR32.SYS
// with comm type 2 and handle -1, and BBSDEV.DRP all reach the caller.
TEST_F(BoardBlock, EnigmaOnAPtySizedToTheCaller) {
  const std::string block = first(guide_section("ENiGMA½"), "```hjson\n([^`]*)```");
  ASSERT_FALSE(block.empty()) << "no hjson block in the guide's ENiGMA½ section";
  const std::string cmd = first(block, "\n *cmd: (\\S+)");
  const std::vector<std::string> args = quoted_strings(first(block, "\n *args: \\[([^\\]]*)\\]"));
  const std::string cwd = first(block, "\n *cwd: (\\S+)");
  const std::vector<std::string> env = quoted_strings(first(block, "\n *env: \\{([^}]*)\\}"));
  ASSERT_EQ(first(block, "\n *env: \\{ *(\\w+):"), "DOORKIT_COM1");
  ASSERT_EQ(env.size(), 1u);
  ASSERT_EQ(args.size(), 3u);

  const struct {
    const char* drop_file_type;
    const char* board_type;
  } kinds[] = {{"DOOR", "GAP"}, {"DOOR32", "DOOR32"}, {"BBSDEV", "GAP"}};
  for (const auto& [drop_file_type, board_type] : kinds) {
    SCOPED_TRACE(drop_file_type);
    const std::string drop_file_dir = root_ + "/enigma/drop/node1/" + drop_file_type + "/";
    Launch launch;
    launch.argv.push_back(cmd);
    for (const std::string& a : args) launch.argv.push_back(localised(a, {{"{dropFileDir}", drop_file_dir}}));
    launch.folder = localised(cwd, {});
    launch.only_this_environment = true;
    launch.env = {{"DOORKIT_COM1", env[0]}};
    launch.session_on_stdio = true;
    write_config(launch.argv.back(), board_type);
    std::filesystem::create_directories(launch.folder);
    const std::string caller = std::string("Caller By ") + drop_file_type;
    if (std::string(drop_file_type) == "DOOR") {
      write_door_sys(drop_file_dir, caller, "COM0:");
    } else if (std::string(drop_file_type) == "DOOR32") {
      write_door32_sys(drop_file_dir, "2", -1, caller);
    } else {
      std::filesystem::create_directories(drop_file_dir);
      std::ofstream(drop_file_dir + "BBSDEV.DRP", std::ios::binary)
          << "1.0\nstdio\n\n" << caller << "\nenigma-17\n120\n40\nY\nN\n\n\nIBM437\nen\nENiGMA 0.0.14\n" << BOARD
          << "\nSam Sysop\n20\n1\nY\n";
      launch.env.push_back({"BBSDEV_DRP", drop_file_dir + "BBSDEV.DRP"});
    }

    const auto [report, status] = diagnose_on_pty(launch, 50, 132, false);
    EXPECT_EQ(status, 0) << report;
    EXPECT_TRUE(reports(report, "caller's size: 132 x 50, from the line")) << report;
    EXPECT_TRUE(reports(report, "ready")) << report;

    const auto [bridge, slave] = pty(50, 132, false);
    ASSERT_GE(bridge, 0);
    launch.stdio = slave;
    Started door(launch);
    close(slave);
    expect_greeting_then_key(door, bridge, 50, 132, caller);
    close(bridge);
  }
}

// ---- Synchronet ----------------------------------------------------------------

// Socket I/O: the caller's telnet socket inherited and named by DOOR32.SYS
// type 2, the door's standard input and output a cooked pty of the board's
// own. A key ends the door; a caller hanging up ends it at Synchronet's
// SIGHUP, before the SIGTERM that would follow 5 s later.
TEST_F(BoardBlock, SynchronetSocketWithACookedPtyOfItsOwn) {
  const std::string command = first(guide_section("Synchronet"), "\\| Command Line \\| `([^`]+)` \\|");
  ASSERT_FALSE(command.empty()) << "no Command Line in the guide's Synchronet section";
  const std::string node_dir = root_ + "/sbbs/node1/";
  for (const bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "hang-up" : "key");
    Launch launch;
    launch.argv = words(localised(command, {{"%n", node_dir}}));
    launch.folder = root_ + "/sbbs/xtrn/quellix";
    launch.session_on_stdio = true;
    write_config(launch.argv.back(), "DOOR32");
    int call[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, call), 0);
    fcntl(call[1], F_SETFD, FD_CLOEXEC);
    write_door32_sys(node_dir, "2", call[0], "Synchronet Caller");

    auto [board_side, door_side] = pty(24, 80, false);
    termios cooked{};
    tcgetattr(door_side, &cooked);
    ASSERT_TRUE((cooked.c_lflag & ECHO) && (cooked.c_lflag & ICANON) && (cooked.c_oflag & ONLCR));
    launch.stdio = door_side;
    if (!hang_up) {
      const auto [report, status] = diagnose(launch, board_side);
      EXPECT_EQ(status, 0) << report;
      EXPECT_TRUE(reports(report, "caller's size: 80 x 24, the default (a telnet client reports its own when it connects)"))
          << report;
      EXPECT_TRUE(reports(report, "COM1: descriptor " + std::to_string(call[0]) + ", telnet, from the drop file")) << report;
      std::tie(board_side, door_side) = pty(24, 80, false);
      launch.stdio = door_side;
    }
    Started door(launch);
    close(door_side);
    close(call[0]);
    if (!hang_up) {
      expect_greeting_then_key(door, call[1], 24, 80, "Synchronet Caller");
    } else {
      CallerScreen screen(-1, 24, 80);
      ASSERT_TRUE(screen.read_notice(call[1])) << screen.bytes;
      close(call[1]);
      call[1] = -1;
      kill(door.pid, SIGHUP);
      EXPECT_EQ(door.wait_exit(5s), 0) << "the door is still there when Synchronet's SIGTERM comes";
      if (door.pid > 0) kill(door.pid, SIGTERM);
    }
    if (call[1] >= 0) close(call[1]);
    close(board_side);
  }
}

// ---- WWIV --------------------------------------------------------------------------

// STDIO: the door on a pty of a fixed 80 x 25; WWIV pumps the caller's
// telnet socket to it, dropping each IAC and the two bytes after it.
TEST_F(BoardBlock, WwivStdioOnAFixedPtyBehindATelnetPump) {
  const std::string command = first(guide_section("WWIV"), "\\| STDIO[^|]*\\| `([^`]+)` \\|");
  ASSERT_FALSE(command.empty()) << "no STDIO command line in the guide's WWIV section";
  const std::string instance = root_ + "/wwiv/e/1/temp";
  Launch launch;
  launch.argv = words(localised(command, {{"%I", instance}}));
  launch.folder = root_ + "/wwiv";
  launch.session_on_stdio = true;
  write_config(launch.argv.back(), "WWIV");
  write_chain_txt(instance, "WWIV Caller", "KB", "0");

  const auto [report, status] = diagnose_on_pty(launch, 25, 80, false);
  EXPECT_EQ(status, 0) << report;
  EXPECT_TRUE(reports(report, "line: the drop file says local, but COM1 is wired: a remote session on it at 38400")) << report;
  EXPECT_TRUE(reports(report, "caller's size: 80 x 25, from the line")) << report;

  const auto [master, slave] = pty(25, 80, false);
  launch.stdio = slave;
  int call[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, call), 0);
  Started door(launch);
  close(slave);
  // The pump: the caller's bytes without IAC and the two after it, the
  // door's as they are.
  std::atomic<bool> stop{false};
  std::thread pump([&, master = master, board = call[0]] {
    int skip = 0;
    pollfd p[2] = {{master, POLLIN, 0}, {board, POLLIN, 0}};
    while (!stop && ::poll(p, 2, 20) >= 0) {
      char buffer[512];
      if (p[0].revents & POLLIN) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        (void)!send(board, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = read(board, buffer, sizeof buffer);
        if (n <= 0) break;
        std::string kept;
        for (ssize_t i = 0; i < n; ++i) {
          if (skip > 0) {
            --skip;
          } else if (static_cast<unsigned char>(buffer[i]) == 0xFF) {
            skip = 2;
          } else {
            kept += buffer[i];
          }
        }
        (void)!write(master, kept.data(), kept.size());
      }
      if ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR)) break;
    }
  });
  // A telnet client's opening comes first; none of it reaches the door.
  send_text(call[1], "\xff\xfd\x01\xff\xfb\x18");
  expect_greeting_then_key(door, call[1], 25, 80, "WWIV Caller");
  stop = true;
  pump.join();
  close(call[0]);
  close(call[1]);
  close(master);
}

// sock_unix: WWIV listens on a socket in the node's folder, %Z, and the
// door connects back to it, a moment after it has started.
TEST_F(BoardBlock, WwivSocketTheDoorConnectsBackTo) {
  const std::string command = first(guide_section("WWIV"), "\\| Socket[^|]*\\| `([^`]+)` \\|");
  ASSERT_FALSE(command.empty()) << "no Socket command line in the guide's WWIV section";
  const std::string instance = root_ + "/wwiv/e/1/temp";
  const std::string socket_path = instance + "/door.sock";
  Launch launch;
  launch.argv = words(localised(command, {{"%I", instance}, {"%Z", socket_path}}));
  launch.folder = root_ + "/wwiv";
  write_config(launch.argv.back(), "WWIV");
  write_chain_txt(instance, "Socket Caller", "38400", "1");

  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  int console[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, console), 0);
  launch.stdio = console[1];
  const auto [report, status] = diagnose(launch, console[0]);
  EXPECT_EQ(status, 0) << report;
  EXPECT_TRUE(reports(report, "COM1: connects to the socket " + socket_path + " (there now), raw, from DOORKIT_COM1=unix:" +
                                  socket_path))
      << report;
  close(console[0]);

  // WWIV may listen only after the door has started.
  Started door(launch);
  ASSERT_EQ(listen(listener, 1), 0);
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(START).count())), 1);
  const int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(caller, 0);
  expect_greeting_then_key(door, caller, 24, 80, "Socket Caller");
  close(caller);
  close(listener);
}

// ---- ViSiON/3 ----------------------------------------------------------------------

// SOCKET: a socketpair on descriptor 3 with DOOR_SOCKET_FD=3, DOOR32.SYS
// type 0 with handle 0, LINES and COLUMNS the caller's window.
TEST_F(BoardBlock, Vision3SocketOnDescriptorThree) {
  const std::string block = first(guide_section("ViSiON/3"), "```json\n([^`]*)```");
  ASSERT_FALSE(block.empty()) << "no json block in the guide's ViSiON/3 section";
  const std::vector<std::string> commands = quoted_strings(first(block, "\"commands\": \\[([^\\]]*)\\]"));
  const std::string folder = first(block, "\"working_directory\": \"([^\"]+)\"");
  const std::vector<std::string> variables = quoted_strings(first(block, "\"environment_variables\": \\{(.*)\\}"));
  ASSERT_EQ(first(block, "\"io_mode\": \"([^\"]+)\""), "SOCKET");
  ASSERT_EQ(first(block, "\"dropfile_type\": \"([^\"]+)\""), "DOOR32.SYS");
  ASSERT_EQ(variables.size(), 2u);
  const std::string node_dir = root_ + "/tmp/vision3_node1";
  Launch launch;
  for (const std::string& c : commands) launch.argv.push_back(localised(c, {}));
  launch.folder = localised(folder, {});
  launch.env = {{variables[0], localised(variables[1], {{"{NODEDIR}", node_dir}})},
                {"DOOR_SOCKET_FD", "3"}, {"LINES", "30"}, {"COLUMNS", "100"},
                {"BBS_USERHANDLE", "Vision Caller"}, {"BBS_NODE", "1"}};
  std::filesystem::create_directories(launch.folder);
  write_config(launch.argv.back(), "DOOR32");
  write_door32_sys(node_dir, "0", 0, "Vision Caller");

  int call[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, call), 0);
  launch.descriptors = {{3, call[0]}};
  int console[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, console), 0);
  launch.stdio = console[1];
  const auto [report, status] = diagnose(launch, console[0]);
  EXPECT_EQ(status, 0) << report;
  EXPECT_TRUE(reports(report, "COM1: descriptor 3, open: a socket, raw, from DOOR_SOCKET_FD=3")) << report;
  EXPECT_TRUE(reports(report, "caller's size: 100 x 30, from LINES and COLUMNS")) << report;
  close(console[0]);

  launch.stdio = -1;
  Started door(launch);
  close(call[0]);
  expect_greeting_then_key(door, call[1], 30, 100, "Vision Caller");
  close(call[1]);
}

// ---- Mystic ------------------------------------------------------------------------

// The command line run by /bin/sh -c on a raw pty, DOOR.SYS in temp<node>;
// %3 is the node number.
TEST_F(BoardBlock, MysticShellOnARawPty) {
  const std::string data = first(guide_section("Mystic"), "```\n([^`\n]+)\n```");
  ASSERT_FALSE(data.empty()) << "no command line in the guide's Mystic section";
  for (const int node : {1, 2}) {
    SCOPED_TRACE(node);
    const std::string caller = "Mystic Caller " + std::to_string(node);
    Launch launch;
    launch.argv = {"/bin/sh", "-c", localised(data, {{"%3", std::to_string(node)}})};
    launch.folder = root_ + "/mystic";
    write_config(words(launch.argv.back()).back(), "GAP");
    write_door_sys(root_ + "/mystic/temp" + std::to_string(node), caller);
    auto [master, slave] = pty(40, 100, true);
    launch.stdio = slave;
    launch.session_on_stdio = true;
    if (node == 1) {
      Launch report_launch = launch;
      report_launch.argv.back() = replaced(report_launch.argv.back(), QUELLIX_BINARY_DIR "/quellix ",
                                           QUELLIX_BINARY_DIR "/quellix --diagnose ");
      Started door(report_launch);
      close(slave);
      const std::string report = receive_until(door.error, [](const std::string& s) { return s.find("ready\n") != std::string::npos; }, START);
      EXPECT_EQ(door.wait_exit(), 0) << report;
      EXPECT_TRUE(reports(report, "caller's size: 100 x 40, from the line")) << report;
      close(master);
      std::tie(master, slave) = pty(40, 100, true);
      launch.stdio = slave;
    }
    Started door(launch);
    close(slave);
    expect_greeting_then_key(door, master, 40, 100, caller);
    close(master);
  }
}

}  // namespace
