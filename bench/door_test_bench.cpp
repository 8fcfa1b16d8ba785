// One scripted test of the hello door through the test kit: started on a
// telnet socket, its greeting on the caller's screen, a wish and a key
// typed, its exit status read; against a spawn of /bin/true in the same
// run, taken in turns. Goal: such a test in at most 50 ms.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "testing/doortest.h"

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

// The test as a door author writes it; false when any step fails.
bool hello_door_test() {
  doortest::Door door(doortest::program(QUELLIX_BINARY_DIR "/bench/hello_door"));
  if (!door.wait_for_text("What would you wish for?")) return false;
  door.type("a pony\r");
  if (!door.wait_for_text("Press any key")) return false;
  door.press(doortest::Key::Enter);
  return door.wait_for_exit().exited_with(0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
  std::vector<double> test_ms, true_ms;
  for (int i = 0; i < runs; ++i) {
    true_ms.push_back(true_spawn_ms());
    const auto start = Clock::now();
    if (!hello_door_test()) {
      std::fprintf(stderr, "the scripted test failed in run %d\n", i + 1);
      return 1;
    }
    test_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double test = median(test_ms), peer = median(true_ms);
  std::printf("hello door test, start to exit status: %.2f ms (median of %d; fastest %.2f, slowest %.2f) (goal <= 50)\n",
              test, runs, *std::min_element(test_ms.begin(), test_ms.end()),
              *std::max_element(test_ms.begin(), test_ms.end()));
  std::printf("/bin/true spawn, same run:             %.2f ms\n", peer);
  std::printf("ratio: %.1f x /bin/true\n", test / peer);
  return 0;
}
