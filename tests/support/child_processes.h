// Work done by several processes at once, as several nodes would do it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace testing_support {

// Runs `work(i)` for i = 0 .. n-1, each in a child process of its own, all
// at once, and waits for them; true when every one returned true.
inline bool run_in_processes(int n, const std::function<bool(int)>& work) {
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work(i) ? 0 : 1);
    if (pid > 0) children.push_back(pid);
  }
  bool all = static_cast<int>(children.size()) == n;
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all;
}

}  // namespace testing_support
