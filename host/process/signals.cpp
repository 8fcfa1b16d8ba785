#include "host/process/signals.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "host/process/clock.h"
#include "platform/machine.h"

namespace host {
namespace {

// Written once before any handler is installed, read by handlers only.
int saved_fd = -1;
termios saved_settings{};

// Lines' terminals made raw, newest last; a fixed table, so a crash handler
// can walk it.
struct RawTerminal {
  volatile sig_atomic_t fd = -1;
  termios settings{};
};
RawTerminal raw_terminals[8];

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

volatile sig_atomic_t termination_signals = 0;

void on_termination(int) {
  // Asked a second time, the door ends at once, without its exit procedures.
  termination_signals = termination_signals + 1;
  pc::request_termination(termination_signals > 1);
  PollWaiter::wake();
}

void on_crash(int signal_number) {
  const int saved_errno = errno;
  restore_saved_terminal_state();
  errno = saved_errno;
  // The handler was reset to the default on entry and the signal is not
  // blocked (SA_NODEFER), so this ends the program as the crash would have.
  raise(signal_number);
}

volatile sig_atomic_t window_change_count = 0;
void on_window_change(int) { window_change_count = window_change_count + 1; }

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

bool make_terminal_raw(int fd) {
  termios settings{};
  if (!isatty(fd) || tcgetattr(fd, &settings) != 0) return false;
  for (RawTerminal& slot : raw_terminals) {
    if (slot.fd >= 0) continue;
    slot.settings = settings;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.fd = fd;
    cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
  }
  return false;
}

// Newest first, so two descriptors on one terminal end with what the first found.
void restore_raw_terminal(int fd) {
  for (int i = static_cast<int>(std::size(raw_terminals)) - 1; i >= 0; --i) {
    if (raw_terminals[i].fd != fd) continue;
    tcsetattr(fd, TCSANOW, &raw_terminals[i].settings);
    raw_terminals[i].fd = -1;
    return;
  }
}

void restore_saved_terminal_state() {
  for (int i = static_cast<int>(std::size(raw_terminals)) - 1; i >= 0; --i) {
    const int fd = raw_terminals[i].fd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &raw_terminals[i].settings);
  }
  if (saved_fd < 0) return;
  tcsetattr(saved_fd, TCSANOW, &saved_settings);
  static constexpr char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  const int out = isatty(STDOUT_FILENO) ? STDOUT_FILENO : saved_fd;
  [[maybe_unused]] const ssize_t written = write(out, kReset, sizeof kReset - 1);
}

void watch_window_changes() {
  struct sigaction current {};
  if (sigaction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  install(SIGWINCH, on_window_change, SA_RESTART);
}

unsigned window_changes() { return static_cast<unsigned>(window_change_count); }

}  // namespace host
