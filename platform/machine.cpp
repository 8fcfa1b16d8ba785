// The machine as a whole: its state by owner, power-on reset, the calls
// through which host parts change the run-time state, and program exit.
// The entry points' schedule lives in scheduler.cpp.
#include "platform/machine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/internal.h"
#include "platform/pc.h"
#include "platform/pointer.h"

namespace pc {

Machine g_machine;

namespace {

// Set once exit procedures run or are skipped; it keeps an ordinary termination request from
// starting dos_exit() a second time.
bool g_exiting = false;
bool g_ending = false;
// Read only while g_ending is set, so a reset need not clear it.
std::uint64_t g_ending_since_us = 0;
bool g_shut_down = false;
std::vector<void (*)()> g_exit_procedures;

template <typename T>
void remove_one(std::vector<T>& list, const T& item) {
  // Takes out the first match only: an item added twice needs two removes, and an unknown one
  // changes nothing.
  const auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

const Machine& machine() { return g_machine; }
TestSettings& test_settings() { return g_machine.settings; }

// The order matters. Memory comes before the interrupts, because reset_interrupts() writes vectors
// and ROM entries into it. The interrupts come before the parts that follow, because it also
// empties the service table and would forget any routine installed earlier.
void reset_machine(const Wiring& wiring, const TestSettings& settings) {
  g_machine.wiring = wiring;
  g_machine.settings = settings;
  g_machine.run = RunState{};
  // The run gets its own copies of the lists, so later adds and removes leave the wiring as it was
  // handed over.
  g_machine.run.displays = wiring.displays;
  g_machine.run.key_sources = wiring.key_sources;
  g_machine.run.pollers = wiring.pollers;
  g_machine.run.wait_fds = wiring.wait_fds;
  g_machine.run.standard_output_on_screen = wiring.terminal_console;
  // A request left from an earlier run would otherwise end the new one at an early entry point.
  g_machine.signals.termination_requested.store(0, std::memory_order_relaxed);
  reset_scheduler();
  g_exiting = false;
  g_ending = false;
  g_shut_down = false;
  g_exit_procedures.clear();
  reset_memory();
  reset_ports();
  reset_interrupts();
  reset_fossil();
  reset_bios_video();
  reset_bios_keyboard();
  reset_dos_services();
  reset_dos_stdio();
  install_mouse_driver();
  start_tick_count();
}

void add_display(Display* display) { g_machine.run.displays.push_back(display); }
void remove_display(Display* display) { remove_one(g_machine.run.displays, display); }
void add_key_source(KeySource* source) { g_machine.run.key_sources.push_back(source); }
void remove_key_source(KeySource* source) { remove_one(g_machine.run.key_sources, source); }
void add_poller(std::function<void()> poller) { g_machine.run.pollers.push_back(std::move(poller)); }
void add_wait_fd(int fd) { g_machine.run.wait_fds.push_back(fd); }
void remove_wait_fd(int fd) { remove_one(g_machine.run.wait_fds, fd); }
void poll_again_soon() { g_machine.run.poll_soon = true; }
void limit_idle_waits(unsigned ms) { g_machine.run.idle_limit_ms = ms; }
void set_sysop_notice(std::string notice) { g_machine.run.sysop_notice = std::move(notice); }
void show_standard_output_on_screen(bool on) { g_machine.run.standard_output_on_screen = on; }

void request_termination(bool at_once) {
  g_machine.signals.termination_requested.store(at_once ? 2 : 1, std::memory_order_relaxed);
  // Comes after the store, so the entry point it provokes finds the request already set.
  serve_next_entry();
}

bool termination_requested() { return g_machine.signals.termination_requested.load(std::memory_order_relaxed) != 0; }

void shutdown_host() {
  if (g_shut_down) return;
  // Set before the work, so a second call arriving during the refresh or the terminal's shutdown
  // returns at once.
  g_shut_down = true;
  refresh_displays();
  if (g_machine.wiring.terminal) g_machine.wiring.terminal->shutdown();
}

bool exiting() { return g_exiting; }

void serve_termination_request() {
  std::atomic<int>& requested = g_machine.signals.termination_requested;
  if (requested.load(std::memory_order_relaxed) == 2) {
    // Cleared before the throw, so the same request is not served again while the stack unwinds.
    requested.store(0, std::memory_order_relaxed);
    begin_program_end();
    g_exiting = true;
    // Drops the procedures still waiting, so none of them runs on this path, even if an exit was
    // already under way.
    g_exit_procedures.clear();
    throw ProgramExit{0};
  }
  // While exit procedures run, an ordinary request stays pending and they carry on; only a value
  // of 2 cuts them short.
  if (requested.load(std::memory_order_relaxed) && !g_exiting) {
    requested.store(0, std::memory_order_relaxed);
    dos_exit(0);
  }
}

}  // namespace pc

using namespace pc;

void hand_over_line(int port, std::int32_t handle, HandedOverKind kind) {
  g_machine.run.handed_over_line = {port, handle, kind, {}};
}

void hand_over_device(int port, const char* path) {
  // A device is known by its path, so the handle stays at -1. Either hand-over replaces the one
  // before it.
  g_machine.run.handed_over_line = {port, -1, HandedOverKind::device, path};
}

const char* dos_drop_folder() { return g_machine.wiring.drop_folder.c_str(); }

std::int64_t utc_time() {
  platform_service();
  return g_machine.wiring.clock ? g_machine.wiring.clock->utc_seconds() : 0;
}

int dos_atexit(void (*procedure)()) {
  g_exit_procedures.push_back(procedure);
  return 0;
}

void begin_program_end() {
  // Only the first call starts the grace period; a repeated call cannot extend it.
  if (g_ending) return;
  g_ending = true;
  g_ending_since_us = g_machine.wiring.clock ? g_machine.wiring.clock->monotonic_us() : 0;
}

bool program_ending() { return g_ending; }

bool program_end_overdue() {
  Clock* clock = g_machine.wiring.clock;
  // Without a clock the end is never overdue. The grace is in milliseconds and the clock in
  // microseconds, hence the factor of 1000.
  return g_ending && clock && clock->monotonic_us() - g_ending_since_us >= std::uint64_t{PROGRAM_END_GRACE_MS} * 1000;
}

namespace {
void run_exit_procedures() {
  begin_program_end();
  g_exiting = true;
  // Each procedure leaves the list before it runs, so an exit from inside
  // one still runs every other procedure exactly once.
  while (!g_exit_procedures.empty()) {
    // Last registered runs first. A procedure registered by a running one lands at the back and so
    // runs next.
    void (*procedure)() = g_exit_procedures.back();
    g_exit_procedures.pop_back();
    procedure();
  }
}
}  // namespace

void dos_exit(int status) {
  run_exit_procedures();
  // Only the low byte survives: 256 becomes 0 and -1 becomes 255.
  throw ProgramExit{status & 0xFF};
}

void dos_exit_with_message(int status, const char* message) {
  run_exit_procedures();
  // Written after the exit procedures have finished, so their output cannot follow the message.
  dos_puts_raw(message);
  throw ProgramExit{status & 0xFF};
}

int run_program(int (*entry)(int, char**), int argc, char** argv) {
  int status = 0;
  try {
    // A plain return from the program takes the same path as an explicit exit: the procedures run,
    // then ProgramExit brings the status to the handler below.
    dos_exit(entry(argc, argv));
  } catch (const ProgramExit& e) {
    status = e.status & 0xFF;
  }
  // Comes last, so the final refresh includes what the exit procedures drew.
  shutdown_host();
  return status;
}
