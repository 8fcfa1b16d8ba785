// Wiring of the PC model to this machine, from the DOORKIT_* variables.
#include "host/wiring/wiring.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/files/cp437_text.h"
#include "host/process/child_program.h"
#include "host/files/number.h"
#include "host/process/clock.h"
#include "host/wiring/door_options.h"
#include "host/process/test_clock.h"
#include "host/presenters/headless.h"
#include "host/presenters/sdl_window.h"
#include "host/process/signals.h"
#include "host/presenters/sysop_attach.h"
#include "host/presenters/terminal_console.h"
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/session.h"

namespace host {
// serial_wiring.cpp: the COM ports and the FOSSIL, after the reset; and
// COM1 plugged in from a DOOR32.SYS handle.
bool wire_serial(std::string& error);
pc::Line* plug_in_handed_over_line(int number);
// What stands in the way of the drop file's line; its character set; the
// ports' facts for --diagnose.
std::string handed_over_line_problem();
void take_drop_file_charset(int port, bool utf8);
std::vector<std::string> describe_com_port(int port);
}

namespace host {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// LINES or COLUMNS: a window's rows or columns; 0 when the board's value
// is none (it is the board's, not the sysop's: no start-up error).
int window_dimension(const std::string& value) {
  long long number = 0;
  std::string error;
  return value.empty() || parse_number(value, 1, 65535, "", number, error) != NumberStatus::ok ? 0 : static_cast<int>(number);
}

[[noreturn]] void wiring_error(const std::string& message) {
  std::fprintf(stderr, "quellix: %s\n", message.c_str());
  std::exit(1);
}

std::array<std::string, 4> com_port_wirings() {
  return {com_wiring(1).value, com_wiring(2).value, com_wiring(3).value, com_wiring(4).value};
}

StdioShare lines_share_stdio() {
  StdioShare share;
  for (const std::string& wiring : com_port_wirings()) {
    const StdioShare line = stdio_shared_with_wiring(wiring);
    share.input = share.input || line.input;
    share.output = share.output || line.output;
  }
  return share;
}

// The sysop's side, kept for the whole run.
std::unique_ptr<TerminalConsole> console;
std::unique_ptr<SdlWindow> window;
std::string window_title;

// Opens the graphics window once, and plugs it in; false when it cannot be
// opened (no module, SDL or display).
bool open_window() {
  static bool tried = false;
  if (tried) return window != nullptr;
  tried = true;
  window = open_sdl_window(window_title);
  if (!window) return false;
  pc::add_display(window.get());
  pc::add_key_source(window.get());
  // The window's events are polled, not waited on.
  pc::limit_idle_waits(10);
  pc::add_poller([] {
    static bool titled = false;
    const pc::DoorSession* session = titled ? nullptr : pc::described_session();
    if (session && session->door && *session->door) {
      window->set_title(session->door);
      titled = true;
    }
  });
  return true;
}
std::unique_ptr<HeadlessStreams> streams;
std::unique_ptr<HeadlessKeys> keys;

// The terminal this door shows the sysop's screen on, locked for as long as
// it does: a lock on the terminal itself, through an open file of the
// door's own (descriptors inherited from one board would share theirs).
int terminal_lock = -1;
std::string claimed_terminal;

// False when another running door holds the terminal on standard output.
bool claim_terminal() {
  const char* path = ttyname(STDOUT_FILENO);
  if (!path) return true;
  claimed_terminal = path;
  terminal_lock = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal_lock < 0) return true;  // another user's terminal: nothing to share it with
  if (flock(terminal_lock, LOCK_EX | LOCK_NB) == 0) return true;
  close(terminal_lock);
  terminal_lock = -1;
  return errno != EWOULDBLOCK;
}

// The command interpreter for the sysop's DOS shell: COMSPEC if set, else
// the login shell, else /bin/sh, on the sysop's terminal.
int run_shell() {
  std::string shell = env("COMSPEC");
  if (shell.empty()) shell = env("SHELL");
  if (shell.empty()) shell = "/bin/sh";
  if (int status; run_shell_for_attached_sysop(shell, status)) return status;
  // Headless, the door's standard streams may be the caller's line or a
  // board's log: the shell runs only on a sysop's terminal.
  if (!console) {
    std::fprintf(stderr, "quellix: %s\n", SHELL_REFUSED_NOTICE);
    refuse_shell_without_sysop();
    return -1;
  }
  // A Ctrl-C or Ctrl-\ typed in the shell reaches the door too (same
  // process group); it is meant for the shell's commands, not for ending the
  // door, so the door looks away while the shell runs, as system() does.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {}, old_quit {};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  const bool door_in_foreground = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
  // The terminal is the shell's while it runs, and a door started there may
  // show its screen on it.
  if (terminal_lock >= 0) flock(terminal_lock, LOCK_UN);
  pid_t child = fork();
  if (child == 0) {
    prepare_child_program();
    execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child > 0) wait_for_shell(child, status);
  // A job-control shell that ended without handing the terminal back would
  // leave the door in the background, stopped by its first screen update.
  if (door_in_foreground && tcgetpgrp(STDIN_FILENO) != getpgrp()) {
    struct sigaction old_ttou {};
    sigaction(SIGTTOU, &ignore, &old_ttou);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    sigaction(SIGTTOU, &old_ttou, nullptr);
  }
  if (terminal_lock >= 0) flock(terminal_lock, LOCK_EX | LOCK_NB);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (child < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Waits for the shell to end. A request to end the door (a signal) does not
// wait on the sysop: the shell is hung up as a terminal hang-up would, and
// killed if it is still there a second later.
void wait_for_shell(pid_t child, int& status) {
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  int hung_up_for_ms = -1;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (pc::termination_requested() && hung_up_for_ms < 0) {
      kill(child, SIGHUP);
      kill(child, SIGCONT);
      hung_up_for_ms = 0;
    }
    if (hung_up_for_ms >= 1000) kill(child, SIGKILL);
    // A signal ends the wait early; the bound covers one that came just
    // before it, and kernels without process descriptors.
    pollfd p{exited, POLLIN, 0};
    ::poll(&p, exited >= 0 ? 1 : 0, 100);
    if (hung_up_for_ms >= 0) hung_up_for_ms += 100;
  }
  if (exited >= 0) close(exited);
}

void give_stdio_to_caller(int line_fd) {
  const StdioShare caller = stdio_shared_with_fd(line_fd);
  if (!caller.input && !caller.output) return;
  if (console) {
    std::fprintf(stderr, "quellix: the sysop's terminal cannot also be the caller's line (set DOORKIT_SCREEN=none)\n");
    dos_exit(1);
  }
  if (caller.input && keys) {
    pc::remove_key_source(keys.get());
    // The line waits on the same descriptor; only the keyboard's entry goes.
    pc::remove_wait_fd(0);
    // Whatever came in as keys so far was the caller typing.
    pc::bios_keyboard_clear();
  }
  if (caller.output && streams) streams->set_output_fd(2);
}

bool sysop_places_from_environment(SysopPlaces& places, std::string& error) {
  places = SysopPlaces{};
  const std::string folder = env("DOORKIT_SYSOP_FOLDER");
  if (!folder.empty() && folder[0] != '/') {
    error = "DOORKIT_SYSOP_FOLDER must be an absolute path, not '" + folder + "'";
    return false;
  }
  if (!folder.empty()) {
    places.shared_folder = folder;
    places.shared_folder_named = true;
  }
  if (!env("DOORKIT_SYSOP_GROUP").empty()) places.group = env("DOORKIT_SYSOP_GROUP");
  // Only an absolute one is a folder (the XDG specification's rule).
  if (env("XDG_RUNTIME_DIR").rfind("/", 0) == 0) places.runtime_folder = env("XDG_RUNTIME_DIR");
  return true;
}

int run_door(int (*entry)(int, char**), int argc, char** argv) {
  // DOOR --diagnose CONFIG [LOCAL]: how the door would start, and no session.
  bool diagnose = false;
  if (const int status = take_door_options(argc, argv, diagnose); status >= 0) return status;
  save_terminal_state();

  static RealClock real_clock;
  static std::unique_ptr<SharedTestClock> test_clock;
  static PollWaiter waiter;
  pc::Wiring m;
  // A test that started the door hands it the test's clock.
  if (const std::string value = env("DOORKIT_TEST_CLOCK"); !value.empty()) {
    const std::size_t comma = value.find(',');
    long long clock_fd = -1, wake_fd = -1;
    std::string error;
    if (comma == std::string::npos ||
        parse_number(value.substr(0, comma), 0, 65535, "DOORKIT_TEST_CLOCK", clock_fd, error) != NumberStatus::ok ||
        parse_number(value.substr(comma + 1), 0, 65535, "DOORKIT_TEST_CLOCK", wake_fd, error) != NumberStatus::ok)
      wiring_error("DOORKIT_TEST_CLOCK must be CLOCK_FD,WAKE_FD, not '" + value + "'");
    test_clock = open_test_clock(static_cast<int>(clock_fd), static_cast<int>(wake_fd), error);
    if (!test_clock) wiring_error(error);
    m.wait_fds.push_back(test_clock->wake_fd());
    m.pollers.push_back([] { test_clock->drain(); });
  }
  pc::Clock& clock = test_clock ? static_cast<pc::Clock&>(*test_clock) : real_clock;
  m.clock = &clock;
  m.waiter = &waiter;
  m.run_shell = run_shell;
  m.plug_in_line = plug_in_handed_over_line;
  m.handed_over_line_problem = handed_over_line_problem;
  m.caller_charset = take_drop_file_charset;
  m.describe_com_port = describe_com_port;
  // A board that names the node's folder when it starts the door lets one
  // configuration serve every node.
  m.drop_folder = env("DOORKIT_DROP_FOLDER");
  for (std::size_t drive = 0; drive < m.drive_roots.size(); ++drive) {
    m.drive_roots[drive] = env(("DOORKIT_DRIVE_" + std::string(1, static_cast<char>('A' + drive))).c_str());
  }
  m.graphics_fail = env("DOORKIT_GRAPHICS_FAIL") == "1";
  // Every input source here wakes a wait by itself; a door waiting for a
  // key then sleeps until its next deadline (a window polls: see below).
  m.deadline_bound_ms = 10000;

  // What the board says outside the drop file and the configuration.
  m.bbsdev_drop_file = env("BBSDEV_DRP");
  m.environment_rows = window_dimension(env("LINES"));
  m.environment_columns = window_dimension(env("COLUMNS"));
  m.utf8_to_cp437 = utf8_to_printable_cp437;
  m.host_warning = [](const char* message) { std::fprintf(stderr, "quellix: %s\n", message); };
  m.diagnosing = diagnose;

  std::string adapter = env("DOORKIT_ADAPTER");
  if (adapter.empty()) adapter = "vga";
  if (adapter != "vga" && adapter != "ega" && adapter != "cga" && adapter != "mda") {
    wiring_error("DOORKIT_ADAPTER must be vga, ega, cga or mda, not '" + adapter + "'");
  }
  m.adapter = adapter;

  const StdioShare caller = lines_share_stdio();
  const bool line_on_stdio = caller.input || caller.output;
  std::string screen = env("DOORKIT_SCREEN");
  bool want_terminal;
  if (diagnose) {
    want_terminal = false;  // the report is lines of text on the door's standard output
  } else if (screen.empty()) {
    want_terminal = !line_on_stdio && isatty(0) && isatty(1);
  } else if (screen == "terminal") {
    want_terminal = true;
  } else if (screen == "none") {
    want_terminal = false;
  } else {
    wiring_error("DOORKIT_SCREEN must be terminal or none, not '" + screen + "'");
  }
  if (want_terminal && line_on_stdio) wiring_error("the sysop's terminal cannot also be the caller's line (stdio)");

  // Two doors of one board on its console would both draw on it and read
  // its keys: the second runs headless, its keyboard unread.
  bool terminal_of_another_door = false;
  if (want_terminal && !claim_terminal()) {
    std::fprintf(stderr, "quellix: another door shows its sysop's screen on %s; this one runs headless\n",
                 claimed_terminal.c_str());
    want_terminal = false;
    terminal_of_another_door = true;
  }
  if (want_terminal) {
    console = open_terminal_console();
    if (!console) wiring_error("cannot use this terminal for the sysop's screen (set DOORKIT_SCREEN=none)");
    m.displays.push_back(console.get());
    m.key_sources.push_back(console.get());
    m.terminal = console.get();
    m.terminal_console = true;
    m.wait_fds.push_back(console->input_fd());
  } else {
    // With the caller on standard input and output, the door's own
    // messages go to standard error and the local keyboard is silent.
    streams = std::make_unique<HeadlessStreams>(caller.output ? 2 : 1);
    m.streams = streams.get();
    if (!caller.input && !terminal_of_another_door) {
      keys = std::make_unique<HeadlessKeys>(*streams, clock);
      m.key_sources.push_back(keys.get());
      m.wait_fds.push_back(0);
    }
  }

  std::string graphics = env("DOORKIT_GRAPHICS");
  if (graphics != "sdl" && graphics != "sixel" && graphics != "none" && !graphics.empty()) {
    wiring_error("DOORKIT_GRAPHICS must be sdl, sixel or none, not '" + graphics + "'");
  }
  if (graphics == "sixel" && console) console->show_graphics_as_sixel();
  const bool desktop = !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();

  // A terminal that never answers must not hold up the door: the reply is
  // picked out of the keys whenever it comes.
  if (graphics.empty() && console && !desktop) console->ask_whether_sixel();

  install_signal_handlers();
  pc::reset_machine(m);
  // The program's file name until the door has said what it is called.
  const char* slash = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
  window_title = slash ? slash + 1 : argc > 0 && argv[0] ? argv[0] : "door";
  if (diagnose) {
    // A report opens no window.
  } else if (graphics == "sdl") {
    if (!open_window()) wiring_error("cannot open the graphics window (set DOORKIT_GRAPHICS=none)");
  } else if (graphics.empty() && desktop) {
    // On a desktop the window is for graphics: it opens when the door
    // switches the display to them (a RIPscrip emulator), not for text.
    pc::add_video_mode_listener([](int mode) {
      if (pc::graphics_mode(mode)) open_window();
    });
  }
  SysopPlaces places;
  if (std::string why; !sysop_places_from_environment(places, why)) wiring_error(why);
  set_sysop_places(places);
  if (!diagnose) offer_sysop_console(com_port_wirings());
  if (console) {
    // A hung-up terminal reads as ready for ever: drop it from idle waits.
    pc::add_poller([] {
      static bool dropped = false;
      if (!dropped && console->input_ended()) {
        pc::remove_wait_fd(console->input_fd());
        dropped = true;
      }
    });
  }

  std::string error;
  if (!wire_serial(error)) {
    pc::shutdown_host();
    std::fprintf(stderr, "quellix: %s\n", error.c_str());
    return 1;
  }
  return ::run_program(entry, argc, argv);
}

}  // namespace host
