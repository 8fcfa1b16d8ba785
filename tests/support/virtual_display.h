// An X server of its own (Xvfb, 1400 x 1050, the first free display), for
// the window tests and the window benchmark; ended with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/door_process.h"

namespace testing_support {

// What a shell command prints.
inline std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// The window opens on it at twice 640 x 480. `name` is empty when Xvfb did
// not start.
struct VirtualDisplay {
  pid_t pid = -1;
  std::string name;
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 3);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1400x1050x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    const std::string number = receive_until(fds[0], ends_with("\n"), 10s);
    close(fds[0]);
    if (!number.empty()) name = ":" + number.substr(0, number.size() - 1);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // Bounded: a search that finds nothing would wait for ever.
  std::string xdotool(const std::string& args) const {
    return output_of("DISPLAY=" + name + " timeout 20 xdotool " + args);
  }
};

}  // namespace testing_support
