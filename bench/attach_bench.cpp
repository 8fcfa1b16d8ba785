// Key to screen for the sysop: a key typed in the chat (F10) until its
// letter reaches the terminal, with build/quellix on its own terminal and
// with the door headless and quellix-sysop attached through its relay, in
// the same run, one key each in turn. Prints the medians, the 90th
// percentiles and the ratio of the medians.
//
//   build/bench/bench_attach_bench [KEYS]     (200 by default)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A program on a pty of 25 x 80, whose output this benchmark reads.
struct Terminal {
  int master = -1;
  pid_t pid = -1;
  std::string output;
  Terminal(const std::string& program, const std::vector<std::string>& args,
           const testing_support::Environment& env) {
    winsize size{25, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (chdir(QUELLIX_SOURCE_DIR) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  // Reads for up to `ms`; true once `text` has come (from `from` on).
  bool read_until(const std::string& text, std::size_t from, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (output.find(text, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{master, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[8192];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Lets what is still coming arrive, until `quiet_ms` pass without any.
  void settle(int quiet_ms) {
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) return;
      char buffer[8192];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void type(const std::string& keys) { (void)!write(master, keys.data(), keys.size()); }
};

// One key in the chat, to its letter on the screen, in microseconds.
double key_to_screen(Terminal& t) {
  const std::size_t from = t.output.size();
  const auto start = Clock::now();
  t.type("x");
  if (!t.read_until("x", from, 2000)) return -1;
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  t.settle(5);
  return us;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 200;
  char pattern[] = "/tmp/quellix-attach-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string runtime = pattern;
  const testing_support::Environment env{{"XDG_RUNTIME_DIR", runtime},
                                         {"DOORKIT_SYSOP_FOLDER", runtime + "/none"},
                                         {"DOORKIT_GRAPHICS", "none"},
                                         {"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}};

  // The door on its own terminal, and its caller.
  Terminal direct(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
                  {env[0], env[1], env[2], env[3], {"DOORKIT_SCREEN", "terminal"}});
  direct.read_until("waiting for a caller on", 0, 5000);
  direct.read_until("\n", direct.output.find("waiting for a caller on"), 1000);
  const int direct_caller = testing_support::connect_to_listening_door(direct.output);
  // The door headless, its caller, and quellix-sysop attached to it.
  testing_support::Door headless(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"}, env,
                                 QUELLIX_SOURCE_DIR);
  const int headless_caller = headless.connect();
  bool offered = false;
  for (int i = 0; i < 250 && !offered; ++i, usleep(20 * 1000)) {
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(runtime + "/quellix", ignored))
      offered = offered || e.path().extension() == ".sock";
  }
  Terminal relayed(QUELLIX_BINARY_DIR "/quellix-sysop", {"attach", std::to_string(headless.pid)},
                   {env[0], env[1], {"DOORKIT_GRAPHICS", "none"}});
  if (direct_caller < 0 || headless_caller < 0 || !offered || !direct.read_until("Time Left", 0, 5000) ||
      !relayed.read_until("Time Left", 0, 5000)) {
    std::printf("attach benchmark: a door or the attach did not start\n%s\n", relayed.output.c_str());
    return 1;
  }
  for (Terminal* t : {&direct, &relayed}) {
    t->type("\x1b[21~");  // F10: the chat
    t->read_until(" Chat Mode ", 0, 5000);
    t->settle(50);
  }
  std::vector<double> direct_us, relayed_us;
  for (int i = 0; i < keys; ++i) {
    for (Terminal* t : {&direct, &relayed}) {
      const double us = key_to_screen(*t);
      if (us >= 0) (t == &direct ? direct_us : relayed_us).push_back(us);
      if (i % 60 == 59) {
        t->type("\r");
        t->settle(5);
      }
    }
  }
  if (direct_us.empty() || relayed_us.empty()) {
    std::printf("attach benchmark: no key reached the screen\n");
    return 1;
  }
  const double direct_median = percentile(direct_us, 0.5), relayed_median = percentile(relayed_us, 0.5);
  std::printf("key to screen, %zu keys each, in turns (microseconds)\n", direct_us.size());
  std::printf("  the door's own terminal:   median %8.0f   90th percentile %8.0f\n", direct_median,
              percentile(direct_us, 0.9));
  std::printf("  attached through the relay: median %8.0f   90th percentile %8.0f\n", relayed_median,
              percentile(relayed_us, 0.9));
  std::printf("  relay / own terminal: %.2f x the median, %+.0f us\n", relayed_median / direct_median,
              relayed_median - direct_median);
  close(direct_caller);
  close(headless_caller);
  std::filesystem::remove_all(runtime);
  return 0;
}
