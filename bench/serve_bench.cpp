// quellix-serve against a bare accept-and-fork server, measured in the same
// run, in turns: how soon a caller gets the door's first byte after it
// connects, and the server's own processor time and memory per caller. All
// start the same small door (this program run as `--door`) with the caller's
// socket on descriptor 3: rlogin callers, and browser callers on the web
// listener (the upgrade answered by the server, the WebSocket handed to the
// door; a fixed name, so that nobody types one).
//
//   bench_serve_bench [ROUNDS [CALLERS]]     (5 rounds of 100 callers)
//
// Each round, each server: 20 callers one after another (connect to first
// byte), then CALLERS at once, all greeted before any key is typed (the
// server's memory then, against before). Processor time is the server
// process's own (/proc/PID/schedstat), not its doors'.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/websocket_frames.h"
#include "tests/support/serve_caller.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string self;

int door() {
  const char greeting = '*';
  if (write(3, &greeting, 1) != 1) return 1;
  char key = 0;
  return read(3, &key, 1) == 1 ? 0 : 2;
}

double cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
}

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The bare server: accept, fork, the socket on descriptor 3, exec the door.
pid_t start_bare(int& port) {
  const int listener = testing_support::bind_loopback(port, SOMAXCONN);
  if (listener < 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(listener);
    return pid;
  }
  signal(SIGCHLD, SIG_IGN);  // its doors reap themselves
  for (;;) {
    const int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) continue;
    if (fork() == 0) {
      dup2(caller, 3);
      execl(self.c_str(), self.c_str(), "--door", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(caller);
  }
}

enum class Kind { bare, rlogin, ws };

struct Server {
  Server(const char* n, Kind k) : name(n), kind(k) {}
  const char* name;
  Kind kind;
  int port = -1;
  pid_t pid = -1;
  std::vector<double> first_byte_ms, cpu_per_caller_ms, kb_per_caller;
  long idle_kb = 0;
};

// Connects as a caller; for rlogin with the handshake, its answer and the
// window size; for the web, with the upgrade. The socket, with `start` the
// moment the connect began.
int call(const Server& s, Clock::time_point& start) {
  start = Clock::now();
  if (s.kind == Kind::rlogin) return testing_support::rlogin_gateway_call(s.port, "bench", "[B]caller");
  const int fd = testing_support::connect_to("127.0.0.1:" + std::to_string(s.port));
  if (fd >= 0 && s.kind == Kind::ws) {
    const std::string upgrade = doortest::websocket::upgrade_request("quellix");
    if (send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(upgrade.size())) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

// The door's byte, after the upgrade's answer on the web.
bool greeted(const Server& s, int fd) {
  std::string got;
  const std::size_t head = s.kind == Kind::ws ? got.npos : 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    char bytes[512];
    const ssize_t n = poll(&p, 1, 20000) == 1 ? read(fd, bytes, sizeof bytes) : -1;
    if (n <= 0) return false;
    got.append(bytes, static_cast<std::size_t>(n));
    const std::size_t end = head == 0 ? 0 : got.find("\r\n\r\n");
    if (end == got.npos) continue;
    const std::size_t at = head == 0 ? 0 : end + 4;
    if (got.size() > at) return got[at] == '*';
  }
}

bool hang_up_all(std::vector<int>& fds) {
  bool all = true;
  for (int fd : fds) {
    const char key = 'k';
    all = send(fd, &key, 1, MSG_NOSIGNAL) == 1 && all;
  }
  for (int fd : fds) {
    all = testing_support::receive_all(fd, 20s).empty() && all;  // the door's end closes it
    close(fd);
  }
  fds.clear();
  return all;
}

bool round_of(Server& s, int callers, testing_support::ServeProcess* serve) {
  const double cpu_before = cpu_ms(s.pid);
  int served = 0;
  for (int i = 0; i < 20; ++i, ++served) {
    Clock::time_point start;
    std::vector<int> one{call(s, start)};
    if (one[0] < 0 || !greeted(s, one[0])) {
      std::printf("call %d: %s\n", i, one[0] < 0 ? "no connection" : "no greeting");
      return false;
    }
    s.first_byte_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!hang_up_all(one)) return false;
    if (serve) serve->drain();
  }
  const long kb_before = rss_kb(s.pid);
  std::vector<int> many;
  for (int i = 0; i < callers; ++i, ++served) {
    Clock::time_point start;
    many.push_back(call(s, start));
    if (many.back() < 0) return false;
  }
  for (int fd : many) {
    if (!greeted(s, fd)) return false;
    if (serve) serve->drain();
  }
  s.kb_per_caller.push_back(static_cast<double>(rss_kb(s.pid) - kb_before) / callers);
  if (!hang_up_all(many)) return false;
  s.cpu_per_caller_ms.push_back((cpu_ms(s.pid) - cpu_before) / served);
  return true;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  self = std::filesystem::canonical("/proc/self/exe").string();  // the doors start in other folders
  if (argc > 1 && std::string(argv[1]) == "--door") return door();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int callers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  signal(SIGPIPE, SIG_IGN);

  Server bare{"bare accept-and-fork", Kind::bare};
  bare.pid = start_bare(bare.port);
  const std::string nodes = std::to_string(callers + 1);
  testing_support::ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", nodes},
                                      {self, "--door"});
  testing_support::ServeProcess web(QUELLIX_BINARY_DIR,
                                    {"--ws", "127.0.0.1:0", "--max-nodes", nodes, "--ws-name", "Bench Caller"},
                                    {self, "--door"});
  Server quellix{"quellix-serve (rlogin)", Kind::rlogin};
  quellix.port = serve.port("rlogin");
  quellix.pid = serve.ok() ? serve.process().pid : -1;
  Server browser{"quellix-serve (ws)", Kind::ws};
  browser.port = web.port("ws");
  browser.pid = web.ok() ? web.process().pid : -1;
  if (bare.pid <= 0 || quellix.pid <= 0 || browser.pid <= 0) {
    std::printf("a server did not start\n%s%s", serve.ok() ? "" : serve.process().errors.c_str(),
                web.ok() ? "" : web.process().errors.c_str());
    if (bare.pid > 0) kill(bare.pid, SIGKILL);
    return 1;
  }
  usleep(100000);
  for (Server* s : {&bare, &quellix, &browser}) s->idle_kb = rss_kb(s->pid);
  bool ok = true;
  for (int r = 0; r < rounds && ok; ++r) {
    for (Server* s : {&bare, &quellix, &browser}) {
      testing_support::ServeProcess* process = s == &quellix ? &serve : s == &browser ? &web : nullptr;
      if (!round_of(*s, callers, process)) {
        std::printf("%s: a caller was not served in round %d\n%s", s->name, r + 1,
                    process ? (process->wait_count("\n\n", 1, 1s), process->process().errors.c_str()) : "");
        ok = false;
        break;
      }
    }
  }
  kill(bare.pid, SIGKILL);
  waitpid(bare.pid, nullptr, 0);
  if (!ok) return 1;
  std::printf("%d rounds; each: 20 callers in turn, then %d at once\n\n", rounds, callers);
  std::printf("%-24s %14s %18s %16s %12s\n", "server", "first byte ms", "CPU per caller ms", "KB per caller", "idle RSS KB");
  for (const Server* s : {&bare, &quellix, &browser}) {
    std::printf("%-24s %14.3f %18.4f %16.2f %12ld\n", s->name, median(s->first_byte_ms), median(s->cpu_per_caller_ms),
                median(s->kb_per_caller), s->idle_kb);
  }
  std::printf("\nratio quellix-serve / bare: first byte %.2f, CPU per caller %.2f\n",
              median(quellix.first_byte_ms) / median(bare.first_byte_ms),
              median(quellix.cpu_per_caller_ms) / median(bare.cpu_per_caller_ms));
  std::printf("ratio web / rlogin: first byte %.2f, CPU per caller %.2f\n",
              median(browser.first_byte_ms) / median(quellix.first_byte_ms),
              median(browser.cpu_per_caller_ms) / median(quellix.cpu_per_caller_ms));
  return 0;
}
