// The machine as a whole: power-on reset, the service loop run at every
// platform entry point, timing, and program exit.
#include "platform/machine.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"
#include "platform/pointer.h"

namespace pc {
namespace {

Machine g_machine;
std::uint64_t g_start_us = 0;
std::uint64_t g_last_poll_us = 0;
std::uint64_t g_last_refresh_us = 0;
bool g_exiting = false;
bool g_ending = false;
std::uint64_t g_ending_since_us = 0;
bool g_shut_down = false;
unsigned g_entries = 0;
std::vector<void (*)()> g_exit_procedures;

constexpr std::uint64_t kPollIntervalUs = 1000;
constexpr std::uint64_t kRefreshIntervalUs = 20000;

// Ticks of the PC timer since the program started: 1193182 / 65536 a second.
std::uint32_t ticks_at(std::uint64_t now_us) {
  std::uint64_t us = now_us - g_start_us;
  return static_cast<std::uint32_t>(us * 1193182ULL / 65536ULL / 1000000ULL);
}

std::uint32_t ticks_since_start() {
  return g_machine.clock ? ticks_at(g_machine.clock->monotonic_us()) : 0;
}

void update_tick_word(std::uint32_t t) {
  poke(0x0040, 0x006C, static_cast<std::uint16_t>(t & 0xFFFF));
  poke(0x0040, 0x006E, static_cast<std::uint16_t>(t >> 16));
}

void poll_devices() {
  for (auto* source : g_machine.key_sources) source->poll();
  for (auto& poller : g_machine.pollers) poller();
}

}  // namespace

Machine& machine() { return g_machine; }

void reset_machine(const Machine& wiring) {
  g_machine = wiring;
  g_start_us = g_machine.clock ? g_machine.clock->monotonic_us() : 0;
  g_last_poll_us = g_last_refresh_us = 0;
  g_exiting = false;
  g_ending = false;
  g_shut_down = false;
  g_exit_procedures.clear();
  reset_memory();
  reset_ports();
  reset_interrupts();
  reset_bios_video();
  reset_bios_keyboard();
  reset_dos_services();
  reset_dos_stdio();
  install_mouse_driver();
  update_tick_word(ticks_since_start());
}

void refresh_displays() {
  if (g_machine.displays.empty()) return;
  VideoState state = current_video_state();
  for (auto* display : g_machine.displays) display->present(state);
  if (g_machine.clock) g_last_refresh_us = g_machine.clock->monotonic_us();
}

void shutdown_host() {
  if (g_shut_down) return;
  g_shut_down = true;
  refresh_displays();
  if (g_machine.terminal) g_machine.terminal->shutdown();
}

bool exiting() { return g_exiting; }

}  // namespace pc

using namespace pc;

void platform_service() {
  if (!g_machine.clock) return;
  // Reading the host clock costs more than the rest of an entry point, and
  // the door enters the platform several times per character: look at the
  // time on every sixteenth entry only (the tick is 55 ms long).
  if (++g_entries % 16 == 0) {
    std::uint64_t now = g_machine.clock->monotonic_us();
    update_tick_word(ticks_at(now));
    if (now - g_last_poll_us >= kPollIntervalUs) {
      g_last_poll_us = now;
      poll_devices();
    }
    if (now - g_last_refresh_us >= kRefreshIntervalUs) refresh_displays();
  }
  deliver_interrupts();
  if (g_machine.termination_requested == 2) {
    g_machine.termination_requested = 0;
    begin_program_end();
    g_exiting = true;
    g_exit_procedures.clear();
    throw ProgramExit{g_machine.termination_status & 0xFF};
  }
  if (g_machine.termination_requested && !g_exiting) {
    g_machine.termination_requested = 0;
    dos_exit(g_machine.termination_status);
  }
}

void platform_idle() {
  if (!g_machine.clock) return;
  send_queued_line_output();
  refresh_displays();
  if (g_machine.waiter) g_machine.waiter->wait(g_machine.wait_fds, g_machine.idle_bound_ms);
  g_last_poll_us = g_machine.clock->monotonic_us();
  update_tick_word(ticks_since_start());
  poll_devices();
  platform_service();
}

void delay(unsigned milliseconds) {
  platform_service();
  if (!g_machine.clock) return;
  const std::uint64_t end = g_machine.clock->monotonic_us() + std::uint64_t{milliseconds} * 1000;
  for (;;) {
    std::uint64_t now = g_machine.clock->monotonic_us();
    if (now >= end) break;
    std::uint64_t left_ms = (end - now + 999) / 1000;
    unsigned bound = static_cast<unsigned>(left_ms < g_machine.idle_bound_ms ? left_ms : g_machine.idle_bound_ms);
    send_queued_line_output();
    if (g_machine.waiter) {
      g_machine.waiter->wait(g_machine.wait_fds, bound);
    } else {
      g_machine.clock->sleep_us(end - now);
    }
    update_tick_word(ticks_since_start());
    poll_devices();
    platform_service();
  }
}

void hand_over_line(int port, std::int32_t handle, HandedOverKind kind) {
  g_machine.handed_over_line = {port, handle, kind};
}

void dos_gettime(dostime_t* t) {
  platform_service();
  TimeOfDay now = g_machine.clock ? g_machine.clock->time_of_day() : TimeOfDay{};
  t->hour = static_cast<std::uint8_t>(now.hour);
  t->minute = static_cast<std::uint8_t>(now.minute);
  t->second = static_cast<std::uint8_t>(now.second);
  t->hsecond = static_cast<std::uint8_t>(now.hundredths);
}

std::uint32_t biostime_ticks() {
  platform_service();
  return ticks_since_start();
}

int dos_atexit(void (*procedure)()) {
  g_exit_procedures.push_back(procedure);
  return 0;
}

void begin_program_end() {
  if (g_ending) return;
  g_ending = true;
  g_ending_since_us = g_machine.clock ? g_machine.clock->monotonic_us() : 0;
}

bool program_ending() { return g_ending; }

bool program_end_overdue() {
  return g_ending && g_machine.clock &&
         g_machine.clock->monotonic_us() - g_ending_since_us >= std::uint64_t{PROGRAM_END_GRACE_MS} * 1000;
}

void dos_exit(int status) {
  begin_program_end();
  g_exiting = true;
  // Each procedure leaves the list before it runs, so an exit from inside
  // one still runs every other procedure exactly once.
  while (!g_exit_procedures.empty()) {
    void (*procedure)() = g_exit_procedures.back();
    g_exit_procedures.pop_back();
    procedure();
  }
  throw ProgramExit{status & 0xFF};
}

int run_program(int (*entry)(int, char**), int argc, char** argv) {
  int status = 0;
  try {
    dos_exit(entry(argc, argv));
  } catch (const ProgramExit& e) {
    status = e.status & 0xFF;
  }
  shutdown_host();
  return status;
}
