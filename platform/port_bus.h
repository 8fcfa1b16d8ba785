// The port bus's common case, inline at every access: a driver makes several
// port accesses for every byte it sends, and a call into the bus cost more
// than the register's own routine. Not for door code; pc.h declares what is.
#pragma once

#include <atomic>
#include <cstdint>

namespace pc {

class PortDevice;
using port_reader = std::uint8_t (*)(PortDevice* device, std::uint16_t port);
using port_writer = void (*)(PortDevice* device, std::uint16_t port, std::uint8_t value);

namespace bus {

// The ISA bus decodes ten address bits: every modelled device lies below.
constexpr unsigned ISA_PORTS = 0x400;

std::uint8_t unclaimed_in(PortDevice*, std::uint16_t);
void unclaimed_out(PortDevice*, std::uint16_t, std::uint8_t);
// `never` holds 0 and no read token is 0 unless it is valid for good;
// `no_room` is room that is always full.
extern const std::uint32_t never;
extern std::uint8_t* no_room;
struct alignas(64) Slot {
  port_reader in = unclaimed_in;
  port_writer out = unclaimed_out;
  PortDevice* device = nullptr;
  // What the device publishes so that the common access needs no call: a
  // register whose read has no side effect reads `value` while
  // *read_valid == read_token; a write of `noop_write` changes nothing; a
  // write that only passes the byte on goes into lent room, at *lent_next
  // while that is short of *lent_end. The device withdraws each whenever
  // it stops being true.
  const std::uint32_t* read_valid = &never;
  std::uint32_t read_token = 1;
  std::uint8_t value = 0;
  std::int16_t noop_write = -1;
  std::uint8_t** lent_next = &no_room;
  std::uint8_t* const* lent_end = &no_room;
};
extern Slot slots[ISA_PORTS];
extern bool logging;
// Ports below it take the inline path: ISA_PORTS, or none while the log is on.
extern unsigned inline_ports;
// Ports below it may take uart_send_steady: as inline_ports, or none while
// a test compares it with the accesses it stands for.
extern unsigned steady_ports;
// Ports above the ISA range, and every access while the log is on.
std::uint8_t in_out_of_line(std::uint16_t port);
void out_out_of_line(std::uint16_t port, std::uint8_t value);

// The platform entry point's countdown (platform_service): entries that
// may pass before the next full pass. A request to end the program zeroes
// it from its signal handler (an atomic, so the handler may run on any
// thread); the rare handler's store that the decrement overwrites is served
// at the next full pass, which never lies more than a clock stride ahead.
extern std::atomic<int> fast_entries_left;
static_assert(std::atomic<int>::is_always_lock_free, "the countdown is stored from a signal handler");
// Reads since the last full pass that changed nothing and read what the
// register read before: every read served from a published value, and the
// status reads a device finds so. When they are every entry since that
// pass, the program only polls registers that stay as they are until the
// machine's next turn (a driver waiting for XON, CTS or an empty
// transmitter): the full pass is then an idle point.
extern int unchanged_reads;
void serve_entry();
[[gnu::always_inline]] inline void enter() {
  const int left = fast_entries_left.load(std::memory_order_relaxed) - 1;
  fast_entries_left.store(left, std::memory_order_relaxed);
  if (left < 0) [[unlikely]] serve_entry();
}

// The processor's interrupt flag, whether a delivery pass could find a line
// to serve, and whether an unmasked line asks (the flag aside): drivers
// clear and set the flag around every byte they send.
extern bool interrupt_flag;
extern bool interrupt_due;
extern bool lines_asking;
void raise_interrupt_due();

// A read the slot serves without a call: true, with the register's value.
[[gnu::always_inline]] inline bool read_published(const Slot& slot, std::uint8_t& value) {
  if (*slot.read_valid != slot.read_token) return false;
  value = slot.value;
  return true;
}

// A write the slot takes without a call: dropped where it changes nothing,
// else into lent room; false, with nothing done, where neither holds.
[[gnu::always_inline]] inline bool write_published(const Slot& slot, std::uint8_t value) {
  if (value == slot.noop_write) return true;
  std::uint8_t* room = *slot.lent_next;
  if (room == *slot.lent_end) return false;
  *room = value;
  *slot.lent_next = room + 1;
  return true;
}

}  // namespace bus
}  // namespace pc

[[gnu::always_inline]] inline std::uint8_t inportb(std::uint16_t port) {
  pc::bus::enter();
  if (port < pc::bus::inline_ports) [[likely]] {
    const pc::bus::Slot& slot = pc::bus::slots[port];
    std::uint8_t value;
    if (pc::bus::read_published(slot, value)) {
      ++pc::bus::unchanged_reads;
      return value;
    }
    return slot.in(slot.device, port);
  }
  return pc::bus::in_out_of_line(port);
}

[[gnu::always_inline]] inline void outportb(std::uint16_t port, std::uint8_t value) {
  if (port < pc::bus::inline_ports) [[likely]] {
    const pc::bus::Slot& slot = pc::bus::slots[port];
    if (!pc::bus::write_published(slot, value)) slot.out(slot.device, port, value);
  } else {
    pc::bus::out_out_of_line(port, value);
  }
  pc::bus::enter();
}

[[gnu::always_inline]] inline void disable() {
  pc::bus::interrupt_flag = false;
  pc::bus::interrupt_due = false;
}

[[gnu::always_inline]] inline void enable() {
  pc::bus::interrupt_flag = true;
  if (pc::bus::lines_asking) [[unlikely]] pc::bus::raise_interrupt_due();
  pc::bus::enter();
}

[[gnu::always_inline]] inline bool uart_send_steady(std::uint16_t base, std::uint8_t byte, std::uint8_t mcr_bits,
                                                    bool needs_cts) {
  using namespace pc::bus;
  // MCR read and write, MSR read, LSR read, THR write, and enable().
  const int entries = needs_cts ? 6 : 5;
  const int left = fast_entries_left.load(std::memory_order_relaxed);
  // A line asking would be raised by enable(), whose entry would then serve it.
  if (left < entries || base + 7u >= steady_ports || lines_asking) return false;
  const Slot* reg = &slots[base];
  std::uint8_t mcr, msr, lsr;
  // Every test before the one write: a refusal leaves nothing done.
  if (!read_published(reg[4], mcr) || static_cast<std::uint8_t>(mcr | mcr_bits) != reg[4].noop_write) return false;
  if (needs_cts && (!read_published(reg[6], msr) || !(msr & 0x10))) return false;
  if (!read_published(reg[5], lsr) || !(lsr & 0x20)) return false;
  if (!write_published(reg[0], byte)) return false;
  interrupt_flag = true;
  interrupt_due = false;
  fast_entries_left.store(left - entries, std::memory_order_relaxed);
  return true;
}
