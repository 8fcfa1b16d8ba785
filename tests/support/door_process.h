// A door started as a headless process on a TCP line, and the caller's side
// of that line: connecting to the address the door prints and reading what
// it sends. Used by the end-to-end tests and the load benchmark.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;
using Environment = std::vector<std::pair<std::string, std::string>>;

// What Quellix sends a remote ANSI caller before it waits for the key, and
// after it, when the exit procedure resets the caller's screen.
inline std::string quellix_notice(const std::string& caller, const std::string& board) {
  return "\x1b[2J\x1b[H\x1b[9;25H\x1b[0;5;1;32;40mSorry... \x1b[0;31;40m" + caller +
         "\x1b[10;30H\x1b[0;5;1;32;40m... This door is in use.\n\r"
         "\x1b[11;27H\x1b[0;5;1;33;40mPlease try again later!\n\r"
         "\x1b[18;17H\x1b[0;31;40mPress any key to return to the \x1b[1;35;40m" +
         board + "\x1b[0;31;40m...";
}
inline const std::string QUELLIX_GOODBYE = "\x1b[2J\x1b[H\x1b[0;37;40m";
// How the notice ends; its "Sorry..." can end a read too, so a bare "..." is
// not the end.
inline const std::string QUELLIX_NOTICE_END = "\x1b[0;31;40m...";

// Reads what arrives until `done` holds, the peer closes or `timeout` passes.
template <typename Done>
std::string receive_until(int fd, Done done, std::chrono::milliseconds timeout = 5s) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}
inline std::string receive_all(int fd, std::chrono::milliseconds timeout = 5s) {
  return receive_until(fd, [](const std::string&) { return false; }, timeout);
}
inline std::function<bool(const std::string&)> ends_with(const std::string& tail) {
  return [tail](const std::string& s) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
}

// A TCP connection to "ADDRESS:PORT" (IPv4); -1 when nobody answers.
inline int connect_to(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
  if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &sa.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A socket bound to a free loopback port, listening when `backlog` > 0;
// -1 when none could be had. `port` is its port.
inline int bind_loopback(int& port, int backlog = 1) {
  port = -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sa;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (backlog > 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(sa.sin_port);
  return fd;
}

// A loopback port nobody listens on right now, but anyone may take before
// the caller does: beside other tests, a line listens on port 0 instead, or
// a program that must be told a number gets a PortLease (isolation.h).
inline int free_loopback_port() {
  int port = -1;
  const int fd = bind_loopback(port, 0);
  if (fd >= 0) close(fd);
  return port;
}

// Connects to the first "waiting for a caller on HOST:PORT" in `text`; -1
// when there is none or nobody answers.
inline int connect_to_listening_door(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("waiting for a caller on ([0-9.]+:[0-9]+)"))) return -1;
  return connect_to(m[1].str());
}

// Reaps child `pid` (then -1): its exit status, 128 + signal when killed,
// -1 when it still runs after `timeout`.
inline int reap(pid_t& pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    usleep(2000);
  }
}

// A door program started headless (DOORKIT_SCREEN=none) in `folder`, in the
// C locale (its own messages in code page 437) unless `env` says otherwise,
// its standard error read by the test. Its standard input and output are
// `stdio_fd` when one is given, /dev/null otherwise; `input_only_fd` is its
// standard input alone. The destructor kills and reaps it if it still runs.
struct Door {
  pid_t pid = -1;
  int error_fd = -1;
  std::string errors;

  Door(const std::string& program, const std::vector<std::string>& args, const Environment& env,
       const std::string& folder, int stdio_fd = -1, int input_only_fd = -1) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], 2);
      const int in_out = stdio_fd >= 0 ? stdio_fd : open("/dev/null", O_RDWR);
      dup2(input_only_fd >= 0 ? input_only_fd : in_out, 0);
      dup2(in_out, 1);
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("DOORKIT_SCREEN", "none", 1);
      setenv("LC_ALL", "C", 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    error_fd = pipe_fds[0];
  }
#ifdef QUELLIX_BINARY_DIR
  // build/quellix with one configuration file, in the source folder.
  Door(const std::string& config, const Environment& env, int stdio_fd = -1)
      : Door(QUELLIX_BINARY_DIR "/quellix", {config}, env, QUELLIX_SOURCE_DIR, stdio_fd) {}
#endif
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
  ~Door() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (error_fd >= 0) close(error_fd);
  }

  std::string read_error_until(const std::string& pattern, std::chrono::milliseconds timeout = 5s) {
    const std::regex re(pattern);
    errors += receive_until(error_fd, [&](const std::string& s) { return std::regex_search(errors + s, re); }, timeout);
    return errors;
  }
  // Waits for the door's line to listen and connects to it as the caller.
  int connect() { return connect_to_listening_door(read_error_until("waiting for a caller on [0-9.]+:[0-9]+\n")); }

  // Reaps the door: its exit status, 128 + signal when killed, -1 when it
  // still runs after `timeout`.
  int wait_exit(std::chrono::milliseconds timeout = 10s) { return reap(pid, timeout); }
  int exit_status() { return wait_exit(); }
};

// Waits until a door offers its sysop's socket in the runtime folder
// `runtime` (XDG_RUNTIME_DIR), once it knows its call.
inline bool sysop_socket_offered(const std::string& runtime, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(runtime + "/quellix", ignored))
      if (e.path().extension() == ".sock") return true;
    usleep(20 * 1000);
  }
  return false;
}

// Whether `pid` has ended (a zombie not yet reaped, or gone), read from
// /proc so that the time of the end can be taken without reaping it.
inline bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close_paren = text.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= text.size() || text[close_paren + 2] == 'Z';
}

// Waits until `pid` has taken `signal` (it is pending no more), so that a
// second one is not merged into it; false after `timeout`.
inline bool signal_taken(pid_t pid, int signal, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  const unsigned long long bit = 1ull << (signal - 1);
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool pending = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit);
    }
    if (!pending) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    usleep(1000);
  }
}

}  // namespace testing_support
