// quellix-serve as the tests and its benchmark run it: the server started on
// kernel-chosen loopback ports with a private node folder, its log read, and
// the callers' side of rlogin and telnet.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/door_process.h"

namespace testing_support {

class ServeProcess {
 public:
  // quellix-serve with `args` before "--", then `door`. Starts it and waits
  // for its listeners; ok() says whether they came up.
  ServeProcess(const std::string& binary_dir, std::vector<std::string> args, const std::vector<std::string>& door,
               const Environment& env = {}) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/quellix_serve_XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    args.insert(args.begin(), {"--node-folder", folder_ + "/nodes"});
    args.push_back("--");
    args.insert(args.end(), door.begin(), door.end());
    server_ = std::make_unique<Door>(binary_dir + "/quellix-serve", args, env, folder_);
    const auto listeners = std::count(args.begin(), args.end(), std::string("--rlogin")) +
                           std::count(args.begin(), args.end(), std::string("--telnet")) +
                           std::count(args.begin(), args.end(), std::string("--ws"));
    // A configuration file names at least one.
    wait_count("listener up: ", std::max(1, static_cast<int>(listeners)), 20s);
    const std::string all = server_->errors;
    const std::regex up("listener up: (\\w+) on [0-9.]+:([0-9]+)");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), up);
         it != std::sregex_iterator(); ++it) {
      ports_[(*it)[1].str()] = std::stoi((*it)[2].str());
    }
  }
  ~ServeProcess() {
    server_.reset();  // SIGKILL: the doors go with it
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  bool ok() const { return server_ && server_->pid > 0 && !ports_.empty(); }
  int port(const std::string& listener) const {
    const auto found = ports_.find(listener);
    return found == ports_.end() ? -1 : found->second;
  }
  const std::string& folder() const { return folder_; }
  Door& process() { return *server_; }
  // The log so far, after waiting until it matches `pattern` (or `timeout`).
  std::string log_until(const std::string& pattern, std::chrono::milliseconds timeout = 10s) {
    return server_->read_error_until(pattern, timeout);
  }
  // Reads the log until `text` has occurred `times` times in it; false when
  // `timeout` passed first.
  bool wait_count(const std::string& text, int times, std::chrono::milliseconds timeout = 20s) {
    const auto count = [&](const std::string& log) {
      int found = 0;
      for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++found;
      return found;
    };
    server_->errors += receive_until(
        server_->error_fd, [&](const std::string& s) { return count(server_->errors + s) >= times; }, timeout);
    return count(server_->errors) >= times;
  }
  // Reads what the log holds now without waiting: a server whose log
  // nobody reads would wait for it.
  void drain() {
    for (pollfd p{server_->error_fd, POLLIN, 0}; ::poll(&p, 1, 0) == 1;) {
      char buffer[65536];
      const ssize_t n = ::read(server_->error_fd, buffer, sizeof buffer);
      if (n <= 0) break;
      server_->errors.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // How often `pattern` occurs in the log read so far.
  int log_count(const std::string& pattern) const {
    const std::regex re(pattern);
    return static_cast<int>(std::distance(std::sregex_iterator(server_->errors.begin(), server_->errors.end(), re),
                                          std::sregex_iterator()));
  }

 private:
  std::string folder_;
  std::unique_ptr<Door> server_;
  std::map<std::string, int> ports_;
};

// The descriptor limit raised towards `wanted` (within the hard limit), for
// tests with hundreds of callers; the limit now.
inline rlim_t raise_descriptor_limit(rlim_t wanted) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, wanted);
  setrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_NOFILE, &files);
  return files.rlim_cur;
}

// A process's resident kilobytes (VmRSS), -1 when it is gone.
inline long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Whether process `pid` ends within `timeout`: a door's line closes as it
// exits, a moment before the process is gone.
inline bool ends_within(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!process_ended(pid)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ::usleep(5000);
  }
  return true;
}

// The rlogin handshake as a client sends it.
inline std::string rlogin_handshake(const std::string& client, const std::string& server,
                                    const std::string& terminal = "ansi/38400") {
  return std::string(1, '\0') + client + '\0' + server + '\0' + terminal + '\0';
}

// The client's window-size message for `rows` x `columns`.
inline std::string rlogin_window(int rows, int columns) {
  std::string m = "\xff\xffss";
  for (int v : {rows, columns, 0, 0}) {
    m.push_back(static_cast<char>(v >> 8));
    m.push_back(static_cast<char>(v & 0xff));
  }
  return m;
}

// Connects to `port`, sends the handshake and reads the server's NUL, and
// nothing after it; -1 when that fails.
inline int rlogin_call(int port, const std::string& handshake, std::chrono::milliseconds timeout = 10s) {
  const int fd = connect_to("127.0.0.1:" + std::to_string(port));
  if (fd < 0) return -1;
  char answer = 1;
  pollfd p{fd, POLLIN, 0};
  if (::send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(handshake.size()) ||
      ::poll(&p, 1, static_cast<int>(timeout.count())) != 1 || ::read(fd, &answer, 1) != 1 || answer != '\0') {
    close(fd);
    return -1;
  }
  return fd;
}

// A caller as a board's gateway calls: the handshake, then the window size
// the server asks for (80 x 25); -1 when that fails.
inline int rlogin_gateway_call(int port, const std::string& client, const std::string& server) {
  const int fd = rlogin_call(port, rlogin_handshake(client, server, "ansi/38400"));
  const std::string window = rlogin_window(25, 80);
  if (fd >= 0 && ::send(fd, window.data(), window.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(window.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// Handshakes no door may be started for, each with the reason the server
// logs. All are sent at once; each must be closed with nothing said (not
// even the handshake's NUL) and its reason logged, no door started. What
// went otherwise, one line each.
inline std::vector<std::string> send_hostile_handshakes(ServeProcess& serve) {
  struct Hostile {
    const char* what;
    std::string bytes;
    bool hang_up;  // the client closes after sending
    const char* logged;
  };
  const std::vector<Hostile> cases = {
      {"no NUL anywhere", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, "the handshake does not start with NUL"},
      {"a field over 512 bytes", std::string(1, '\0') + std::string(600, 'a'), false,
       "a handshake field is over 512 bytes"},
      {"never completed", std::string(1, '\0') + "john" + '\0', false, "no handshake within 10 s"},
      {"garbage after it", rlogin_handshake("john", "", "ansi/9600") + "\x1b[2J", false, "bytes follow the handshake"},
      {"a handle with a line end", rlogin_handshake("jo\r\nhn", "", "ansi"), false, "control characters"},
      {"a tag that climbs folders", rlogin_handshake("john", "[..]john", "ansi"), false, "the board tag"},
      {"a terminal that is not TYPE/SPEED", rlogin_handshake("john", "", "ansi/\x01"), false, "the terminal field"},
      {"hung up half way", std::string(1, '\0') + "jo", true, "hung up during the handshake"},
  };
  std::vector<std::string> wrong;
  std::vector<int> fds;
  for (const auto& c : cases) {
    const int fd = connect_to("127.0.0.1:" + std::to_string(serve.port("rlogin")));
    if (fd < 0 || ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(c.bytes.size())) {
      wrong.push_back(std::string(c.what) + ": not sent");
    }
    if (c.hang_up) shutdown(fd, SHUT_WR);
    fds.push_back(fd);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (fds[i] < 0) continue;
    const std::string said = receive_all(fds[i], 15s);
    close(fds[i]);
    if (!said.empty()) wrong.push_back(std::string(cases[i].what) + ": the server answered");
    if (serve.log_until(cases[i].logged).find(cases[i].logged) == std::string::npos) {
      wrong.push_back(std::string(cases[i].what) + ": not logged");
    }
  }
  if (serve.log_count("refused: 127\\.0\\.0\\.1:[0-9]+ rlogin") != static_cast<int>(cases.size())) {
    wrong.push_back("refusals logged: " + std::to_string(serve.log_count("refused: ")));
  }
  if (serve.log_count("caller connected") != 0) wrong.push_back("a door was started");
  return wrong;
}

// What the test door reports: its "name value" lines and the drop file's
// lines. Empty when the report is not whole.
struct DoorReport {
  std::map<std::string, std::string> facts;
  std::vector<std::string> drop;
  std::string text;
  bool whole() const { return facts.count("pid") > 0; }
  std::string fact(const std::string& name) const {
    const auto found = facts.find(name);
    return found == facts.end() ? "" : found->second;
  }
  // Line n (1-based) of the drop file.
  std::string drop_line(std::size_t n) const { return n >= 1 && n <= drop.size() ? drop[n - 1] : ""; }
};

// The report in `text`, which ends with its "ready" line.
inline DoorReport parse_door_report(const std::string& text) {
  DoorReport r;
  r.text = text;
  const std::size_t start = r.text.find("pid ");
  if (start == std::string::npos || !ends_with("ready\n")(r.text)) return r;
  bool in_drop = false;
  std::size_t at = start;
  while (at < r.text.size()) {
    std::size_t end = r.text.find('\n', at);
    if (end == std::string::npos) end = r.text.size();
    std::string line = r.text.substr(at, end - at);
    at = end + 1;
    if (line == "drop-begin") {
      in_drop = true;
    } else if (line == "drop-end") {
      in_drop = false;
    } else if (in_drop) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      r.drop.push_back(line);
    } else if (const std::size_t space = line.find(' '); space != std::string::npos) {
      r.facts[line.substr(0, space) == "env" ? line.substr(space + 1, line.find('=') - space - 1)
                                             : line.substr(0, space)] =
          line.substr(0, space) == "env" ? line.substr(line.find('=') + 1) : line.substr(space + 1);
    }
  }
  return r;
}

inline DoorReport read_door_report(int fd, std::chrono::milliseconds timeout = 20s) {
  return parse_door_report(receive_until(fd, ends_with("ready\n"), timeout));
}

}  // namespace testing_support
