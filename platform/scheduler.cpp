// The schedule of the platform's entry points: which entry reads the clock
// (a stride that follows how busy the door is), when the host is polled
// and the displays refreshed, interrupt delivery, and the waits: idle,
// until a deadline, delay().
#include <algorithm>
#include <vector>

#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/internal.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/pointer.h"

namespace pc {
namespace {

std::uint64_t g_start_us = 0;
std::uint64_t g_last_poll_us = 0;
std::uint64_t g_last_refresh_us = 0;

constexpr std::uint64_t kPollIntervalUs = 1000;
constexpr std::uint64_t kRefreshIntervalUs = 20000;
// The longest sleep at an idle point while a line must be polled.
constexpr unsigned kPolledIdlePointMs = 10;

// Reading the host clock costs more than the rest of an entry point, and a
// busy door enters the platform millions of times a second: the clock is
// read every `g_clock_stride` entries, a stride that grows while reads come
// closer together than kClockReadNearUs and shrinks when they come further
// apart than kClockReadFarUs. A few microseconds between reads keep them
// under one per cent of a busy door's time and far inside the poll interval
// (1 ms) and the tick (55 ms).
constexpr std::uint64_t kClockReadNearUs = 2;
constexpr std::uint64_t kClockReadFarUs = 10;
constexpr int kShortestClockStride = 16;
constexpr int kLongestClockStride = 1024;
int g_clock_stride = kShortestClockStride;
int g_entries_to_clock_read = kShortestClockStride;
std::uint64_t g_last_clock_read_us = 0;
// Entries granted until the next full pass, the last of them that pass:
// it comes at the next clock read, or sooner when an interrupt asks. The
// countdown is of the fast entries before it, so that an entry is one
// subtraction and a sign test.
std::atomic<int>& g_fast_entries_left = bus::fast_entries_left;
int g_fast_entries_granted = 0;

int& g_unchanged_reads = bus::unchanged_reads;

void grant_entries(int entries) {
  g_fast_entries_granted = entries;
  g_fast_entries_left.store(entries - 1, std::memory_order_relaxed);
  g_unchanged_reads = 0;
}

void start_clock_stride() {
  g_clock_stride = g_entries_to_clock_read = kShortestClockStride;
  grant_entries(0);
}

// Ticks of the PC timer since the program started: 1193182 / 65536 a second.
std::uint32_t ticks_at(std::uint64_t now_us) {
  std::uint64_t us = now_us - g_start_us;
  return static_cast<std::uint32_t>(us * 1193182ULL / 65536ULL / 1000000ULL);
}

std::uint32_t ticks_since_start() {
  return g_machine.wiring.clock ? ticks_at(g_machine.wiring.clock->monotonic_us()) : 0;
}

void update_tick_word(std::uint32_t t) {
  poke(0x0040, 0x006C, static_cast<std::uint16_t>(t & 0xFFFF));
  poke(0x0040, 0x006E, static_cast<std::uint16_t>(t >> 16));
}

// When the door has nothing to do before a time of day (see
// platform_idle_deadline).
bool g_has_deadline = false;
std::int32_t g_deadline_s = 0;

constexpr std::int32_t kSecondsPerDay = 86400;

// The wiring's wait bounds, as a presenter that draws with time limits them.
unsigned idle_bound_ms() {
  const unsigned bound = g_machine.wiring.idle_bound_ms;
  const unsigned limit = g_machine.run.idle_limit_ms;
  return limit && limit < bound ? limit : bound;
}

unsigned deadline_bound_ms() { return g_machine.run.idle_limit_ms ? 0 : g_machine.wiring.deadline_bound_ms; }

// How long the next idle wait may last: the short bound, unless the door
// named its next deadline and every source of news ends a wait by itself.
unsigned idle_wait_ms() {
  const unsigned bound = idle_bound_ms();
  const unsigned deadline_bound = deadline_bound_ms();
  if (!g_has_deadline || deadline_bound == 0 || g_machine.run.poll_soon) return bound;
  for (auto* source : g_machine.run.key_sources) {
    if (source->needs_poll_soon()) return bound;
  }
  if (!lines_wake_waits() || pointer_changes_unread()) return bound;
  const TimeOfDay now = g_machine.wiring.clock->time_of_day();
  const std::int64_t now_cs = (now.hour * 3600LL + now.minute * 60LL + now.second) * 100 + now.hundredths;
  std::int64_t left_cs = (g_deadline_s * 100LL - now_cs) % (kSecondsPerDay * 100LL);
  if (left_cs < 0) left_cs += kSecondsPerDay * 100LL;
  // A deadline more than half a day ahead has just passed.
  if (left_cs > kSecondsPerDay * 50LL) return 0;
  // The time of day counts in hundredths: waking 10 ms late at worst lands
  // after the second has turned, never before it.
  const std::int64_t ms = left_cs * 10;
  return static_cast<unsigned>(ms < deadline_bound ? ms : deadline_bound);
}

// The program's own descriptors for the next idle wait only
// (platform_idle_handles).
constexpr int kMostIdleHandles = 8;
int g_idle_handles[kMostIdleHandles];
int g_idle_handle_count = 0;

// Input, the bound, or room on the host for a line's held output; with
// `own_handles`, also the program's descriptors named for this wait.
void wait_for_news(unsigned max_ms, bool own_handles = false) {
  if (!g_machine.wiring.waiter) return;
  static std::vector<int> writable;
  held_output_fds(writable);
  if (!own_handles || g_idle_handle_count == 0) {
    g_machine.wiring.waiter->wait_or_writable(g_machine.run.wait_fds, writable, max_ms);
    return;
  }
  static std::vector<int> readable;
  readable = g_machine.run.wait_fds;
  readable.insert(readable.end(), g_idle_handles, g_idle_handles + g_idle_handle_count);
  g_idle_handle_count = 0;
  g_machine.wiring.waiter->wait_or_writable(readable, writable, max_ms);
}

void poll_devices() {
  for (auto* source : g_machine.run.key_sources) source->poll();
  for (auto& poller : g_machine.run.pollers) poller();
}

// One idle wait: held output sent, the displays shown, then a sleep until
// news or the wait's bound; with `own_handles` the program's descriptors
// named for it wake it too.
void wait_as_idle(bool own_handles = false, unsigned longest_ms = ~0u) {
  send_queued_line_output();
  refresh_displays();
  // A deadline serves one wait: whatever the door does next names its own.
  const unsigned wait_ms = std::min(idle_wait_ms(), longest_ms);
  g_has_deadline = false;
  g_machine.run.poll_soon = false;
  wait_for_news(wait_ms, own_handles);
  g_last_poll_us = g_machine.wiring.clock->monotonic_us();
  update_tick_word(ticks_since_start());
  poll_devices();
  start_clock_stride();  // after a wait, the next entries are far apart again
}

}  // namespace

void reset_scheduler() {
  g_start_us = g_machine.wiring.clock ? g_machine.wiring.clock->monotonic_us() : 0;
  g_last_poll_us = g_last_refresh_us = 0;
  g_has_deadline = false;
  g_idle_handle_count = 0;
  g_last_clock_read_us = g_start_us;
  start_clock_stride();
}

void start_tick_count() { update_tick_word(ticks_since_start()); }

void serve_host_while_waiting() {
  poll_devices();
  refresh_displays();
}

void refresh_displays() {
  if (g_machine.run.displays.empty()) return;
  VideoState state = current_video_state();
  for (auto* display : g_machine.run.displays) display->present(state);
  if (g_machine.wiring.clock) g_last_refresh_us = g_machine.wiring.clock->monotonic_us();
}

}  // namespace pc

using namespace pc;

namespace {

void read_clock() {
  std::uint64_t now = g_machine.wiring.clock->monotonic_us();
  const std::uint64_t since = now - g_last_clock_read_us;
  g_last_clock_read_us = now;
  if (since < kClockReadNearUs) {
    if (g_clock_stride < kLongestClockStride) g_clock_stride *= 2;
  } else if (since > kClockReadFarUs) {
    g_clock_stride = since > 4 * kClockReadFarUs ? kShortestClockStride : g_clock_stride / 2;
    if (g_clock_stride < kShortestClockStride) g_clock_stride = kShortestClockStride;
  }
  g_entries_to_clock_read = g_clock_stride;
  update_tick_word(ticks_at(now));
  if (now - g_last_poll_us >= kPollIntervalUs) {
    g_last_poll_us = now;
    poll_devices();
  }
  if (now - g_last_refresh_us >= kRefreshIntervalUs) refresh_displays();
}

// A signal asked the program to end: it ends at this entry point.
inline void end_if_asked() {
  if (g_machine.signals.termination_requested.load(std::memory_order_relaxed)) [[unlikely]] {
    serve_termination_request();
  }
}

[[gnu::noinline]] void serve_entry() {
  if (!g_machine.wiring.clock) {
    grant_entries(kLongestClockStride);  // nothing to read or deliver
    return;
  }
  const int entries = g_fast_entries_granted - 1 - g_fast_entries_left.load(std::memory_order_relaxed);
  g_entries_to_clock_read -= entries;
  if (entries > 0 && g_unchanged_reads == entries && !g_interrupt_due) {
    // Nothing but the same unchanged registers read since the last pass:
    // the program waits, as KZGETCH's idle wait does. A line whose modem
    // lines are polled (a serial device's CTS) is looked at again soon.
    wait_as_idle(false, lines_wake_waits() ? ~0u : kPolledIdlePointMs);
  } else if (g_entries_to_clock_read <= 0) {
    read_clock();
  }
  deliver_interrupts();
  grant_entries(g_interrupt_due ? 1 : g_entries_to_clock_read);
  end_if_asked();
}

}  // namespace

std::atomic<int> pc::bus::fast_entries_left{-1};
int pc::bus::unchanged_reads = 0;
void pc::bus::serve_entry() { ::serve_entry(); }

void pc::serve_next_entry() { g_fast_entries_left.store(-1, std::memory_order_relaxed); }

void pc::leave_service() {
  if (!g_interrupt_due && !g_machine.signals.termination_requested.load(std::memory_order_relaxed)) [[likely]] return;
  if (!g_machine.wiring.clock) return;
  deliver_interrupts();
  end_if_asked();
}

void platform_service() { bus::enter(); }

void platform_idle() {
  if (!g_machine.wiring.clock) return;
  wait_as_idle(true);
  platform_service();
}

void platform_flush() {
  send_queued_line_output();
  refresh_displays();
}

void platform_idle_deadline(const dostime_t* until) {
  g_has_deadline = until != nullptr;
  if (until) g_deadline_s = until->hour * 3600 + until->minute * 60 + until->second;
}

void platform_idle_handles(const int* handles, int count) {
  g_idle_handle_count = 0;
  for (int i = 0; i < count && g_idle_handle_count < kMostIdleHandles; ++i) g_idle_handles[g_idle_handle_count++] = handles[i];
}

void delay(unsigned milliseconds) {
  platform_service();
  Clock* clock = g_machine.wiring.clock;
  if (!clock) return;
  // A test's clock takes the pause at once; what the wait would have served
  // is served once.
  if (clock->pause_us(std::uint64_t{milliseconds} * 1000)) {
    send_queued_line_output();
    update_tick_word(ticks_since_start());
    poll_devices();
    platform_service();
    return;
  }
  const std::uint64_t end = clock->monotonic_us() + std::uint64_t{milliseconds} * 1000;
  for (;;) {
    std::uint64_t now = clock->monotonic_us();
    if (now >= end) break;
    std::uint64_t left_ms = (end - now + 999) / 1000;
    const unsigned bound_ms = idle_bound_ms();
    unsigned bound = static_cast<unsigned>(left_ms < bound_ms ? left_ms : bound_ms);
    send_queued_line_output();
    // A pause is a wait like any other: the sysop sees what the caller sees
    // during it (a farewell, "Chat mode ended", a modem string's pauses).
    refresh_displays();
    if (g_machine.wiring.waiter) {
      wait_for_news(bound);
    } else {
      clock->sleep_us(end - now);
    }
    update_tick_word(ticks_since_start());
    poll_devices();
    platform_service();
  }
}

void dos_gettime(dostime_t* t) {
  platform_service();
  TimeOfDay now = g_machine.wiring.clock ? g_machine.wiring.clock->time_of_day() : TimeOfDay{};
  t->hour = static_cast<std::uint8_t>(now.hour);
  t->minute = static_cast<std::uint8_t>(now.minute);
  t->second = static_cast<std::uint8_t>(now.second);
  t->hsecond = static_cast<std::uint8_t>(now.hundredths);
}

std::uint32_t biostime_ticks() {
  platform_service();
  return ticks_since_start();
}
