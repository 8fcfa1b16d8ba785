// Door start-up and memory: the time from spawning a headless door to its
// "waiting for a caller" on a TCP line, against spawning /bin/true in the
// same run, and the waiting door's resident and private memory from /proc.
// No window is wired (DOORKIT_GRAPHICS=none), so SDL2 is never loaded.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/door_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double true_spawn_ms() {
  const auto start = Clock::now();
  pid_t pid;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return -1;
  waitpid(pid, nullptr, 0);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Kilobytes of a "Name:   N kB" line summed over the names given.
long proc_kb(const std::string& file, std::initializer_list<const char*> names) {
  std::ifstream in(file);
  long total = 0;
  for (std::string line; std::getline(in, line);)
    for (const char* name : names)
      if (line.rfind(std::string(name) + ":", 0) == 0) total += std::atol(line.c_str() + std::strlen(name) + 1);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
  const testing_support::Environment env = {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"},
                                            {"DOORKIT_GRAPHICS", "none"}};
  std::vector<double> door_ms, true_ms;
  long rss_kb = 0, private_kb = 0, dirty_kb = 0;
  for (int i = 0; i < runs; ++i) {
    true_ms.push_back(true_spawn_ms());
    const auto start = Clock::now();
    testing_support::Door door(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"}, env, QUELLIX_SOURCE_DIR);
    const std::string said = door.read_error_until("waiting for a caller", std::chrono::seconds(10));
    if (said.find("waiting for a caller") == std::string::npos) {
      std::fprintf(stderr, "the door did not start: %s\n", said.c_str());
      return 1;
    }
    door_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const std::string proc = "/proc/" + std::to_string(door.pid);
    rss_kb = std::max(rss_kb, proc_kb(proc + "/status", {"VmRSS"}));
    private_kb = std::max(private_kb, proc_kb(proc + "/smaps_rollup", {"Private_Clean", "Private_Dirty"}));
    dirty_kb = std::max(dirty_kb, proc_kb(proc + "/smaps_rollup", {"Private_Dirty"}));
  }
  const double door = median(door_ms), peer = median(true_ms);
  std::printf("door start, spawn to listening: %.2f ms (median of %d)\n", door, runs);
  std::printf("/bin/true spawn, same run:      %.2f ms\n", peer);
  std::printf("ratio: %.1f x /bin/true (goal <= 4)\n", door / peer);
  // Private counts the door's own program pages too while it is the only
  // door running; with more doors they are shared and only the dirty part
  // stays each door's own.
  std::printf("waiting door, most of %d runs: VmRSS %.2f MB (goal <= 4), private %.2f MB (goal <= 2), of it dirty %.2f MB\n",
              runs, rss_kb / 1024.0, private_kb / 1024.0, dirty_kb / 1024.0);
  return 0;
}
