// The memory of a door with the SDL window open, beside the same door
// without a window, in turns on a virtual X server (Xvfb) of its own: each
// door logs on locally in full RIPscrip, draws its notice and waits for a
// key; then its private memory (Private_Clean + Private_Dirty of
// /proc/PID/smaps_rollup) and resident size are read, and its mappings are
// searched for an OpenGL driver.
//
//   build/bench/bench_window_bench [ROUNDS]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/isolation.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The kB value of `field` in a /proc file of "Name: value kB" lines.
long field_kb(const std::string& path, const std::string& field) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

long private_kb(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
  return field_kb(path, "Private_Clean") + field_kb(path, "Private_Dirty");
}

// The OpenGL drivers among the mapped files: Mesa's, its LLVM, libGL's.
std::string gl_mappings(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line, found;
  while (std::getline(in, line)) {
    const std::size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    for (const char* driver : {"_dri.so", "libLLVM", "libGL", "libGLX", "libEGL_mesa", "libgallium"})
      if (name.find(driver) != std::string::npos && found.find(name) == std::string::npos) found += " " + name;
  }
  return found;
}

struct Sample {
  long private_kb = -1, rss_kb = -1;
  std::string gl;
};

// Starts the door, logs on, waits until its memory has settled, reads it,
// and ends the door with a key.
Sample measure(const std::string& config, const std::string& display, const char* graphics) {
  int keys[2];
  if (pipe(keys) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, keys[0], 0);
  posix_spawn_file_actions_addclose(&actions, keys[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env_strings = {"DISPLAY=" + display, std::string("DOORKIT_GRAPHICS=") + graphics,
                                          "DOORKIT_SCREEN=none", "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  std::string program = QUELLIX_BINARY_DIR "/quellix", local = "LOCAL", config_arg = config;
  char* argv[] = {program.data(), config_arg.data(), local.data(), nullptr};
  // The door's folder is the build folder, where ZYNRIP.FNT is.
  posix_spawn_file_actions_addchdir_np(&actions, QUELLIX_BINARY_DIR);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(keys[0]);
  Sample sample;
  if (pid > 0) {
    const std::string name = "Sam Sysop\n";
    if (write(keys[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) {}
    // Settled: the same private memory over ten looks 100 ms apart.
    long last = -2;
    for (int same = 0, tries = 0; same < 10 && tries < 200; ++tries) {
      std::this_thread::sleep_for(100ms);
      const long now = private_kb(pid);
      same = now == last && now > 0 ? same + 1 : 0;
      last = now;
    }
    sample.private_kb = last;
    sample.rss_kb = field_kb("/proc/" + std::to_string(pid) + "/status", "VmRSS");
    sample.gl = gl_mappings(pid);
    if (write(keys[1], "x", 1) != 1) {}
  }
  close(keys[1]);
  if (pid > 0) {
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  return sample;
}

void print(const char* what, std::vector<long> kb) {
  std::sort(kb.begin(), kb.end());
  std::printf("%s: %.1f / %.1f / %.1f MiB (min / median / max)\n", what, kb.front() / 1024.0, kb[kb.size() / 2] / 1024.0,
              kb.back() / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing_support::VirtualDisplay x;
  if (x.name().empty()) {
    std::fprintf(stderr, "window_bench: Xvfb did not start\n");
    return 1;
  }
  const std::string config = "/tmp/quellix-window-bench-" + std::to_string(getpid()) + ".cfg";
  std::ofstream(config) << "GAP\r\n" QUELLIX_SOURCE_DIR
                           "/examples/dropfiles/gap\r\nQuellix Bench BBS\r\nSam Sysop\r\n0\r\n0\r\nFULLRIP\r\n";
  std::vector<long> window_private, window_rss, text_private, text_rss;
  std::string gl;
  for (int round = 0; round < rounds; ++round) {
    const Sample w = measure(config, x.name(), "sdl"), t = measure(config, x.name(), "none");
    if (w.private_kb <= 0 || t.private_kb <= 0) {
      std::fprintf(stderr, "window_bench: a door did not start\n");
      return 1;
    }
    window_private.push_back(w.private_kb);
    window_rss.push_back(w.rss_kb);
    text_private.push_back(t.private_kb);
    text_rss.push_back(t.rss_kb);
    if (gl.find(w.gl) == std::string::npos) gl += w.gl;
  }
  std::remove(config.c_str());
  print("door without a window, private", text_private);
  print("door without a window, resident", text_rss);
  print("door with the SDL window, private", window_private);
  print("door with the SDL window, resident", window_rss);
  std::sort(window_private.begin(), window_private.end());
  std::sort(text_private.begin(), text_private.end());
  const long median = window_private[window_private.size() / 2];
  std::printf("the window adds %.1f MiB private; with it %.1f x the door without (goal <= 8 MiB private: %s)\n",
              (median - text_private[text_private.size() / 2]) / 1024.0,
              static_cast<double>(median) / text_private[text_private.size() / 2], median <= 8 * 1024 ? "met" : "missed");
  std::printf("OpenGL drivers mapped:%s\n", gl.empty() ? " none" : gl.c_str());
  return 0;
}
