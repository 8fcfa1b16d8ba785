#include "host/signals.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/machine.h"

namespace host {
namespace {

// Written once before any handler is installed, read by handlers only.
int saved_fd = -1;
termios saved_settings{};

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_termination(int) {
  pc::Machine& m = pc::machine();
  m.termination_status = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  m.termination_requested = 1;
}

void on_crash(int signal_number) {
  const int saved_errno = errno;
  restore_saved_terminal_state();
  errno = saved_errno;
  // The handler was reset to the default on entry and the signal is not
  // blocked (SA_NODEFER), so this ends the program as the crash would have.
  raise(signal_number);
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void save_terminal_state() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    termios settings{};
    if (isatty(fd) && tcgetattr(fd, &settings) == 0) {
      saved_settings = settings;
      saved_fd = fd;
      return;
    }
  }
}

void install_signal_handlers() {
  if (saved_fd < 0) save_terminal_state();
  for (int s : kTerminationSignals) install(s, on_termination, SA_RESTART);
  install(SIGPIPE, SIG_IGN, 0);
  for (int s : kCrashSignals) install(s, on_crash, SA_RESETHAND | SA_NODEFER);
}

void restore_saved_terminal_state() {
  if (saved_fd < 0) return;
  tcsetattr(saved_fd, TCSANOW, &saved_settings);
  static constexpr char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  const int out = isatty(STDOUT_FILENO) ? STDOUT_FILENO : saved_fd;
  [[maybe_unused]] const ssize_t written = write(out, kReset, sizeof kReset - 1);
}

}  // namespace host
