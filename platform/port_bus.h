// The port bus's common case, inline at every access: a driver makes several
// port accesses for every byte it sends, and a call into the bus cost more
// than the register's own routine. Not for door code; pc.h declares what is.
#pragma once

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
// Ports above the ISA range, and every access while the log is on.
std::uint8_t in_out_of_line(std::uint16_t port);
void out_out_of_line(std::uint16_t port, std::uint8_t value);

// The platform entry point's countdown (platform_service): entries that
// may pass before the next full pass, unless the program is asked to end.
extern int fast_entries_left;
extern volatile int* const termination_requested;
void serve_entry();
[[gnu::always_inline]] inline void enter() {
  if (--fast_entries_left < 0 || *termination_requested) [[unlikely]] serve_entry();
}

// The processor's interrupt flag, whether a delivery pass could find a line
// to serve, and whether an unmasked line asks (the flag aside): drivers
// clear and set the flag around every byte they send.
extern bool interrupt_flag;
extern bool interrupt_due;
extern bool lines_asking;
void raise_interrupt_due();

}  // namespace bus
}  // namespace pc

[[gnu::always_inline]] inline std::uint8_t inportb(std::uint16_t port) {
  pc::bus::enter();
  if (port < pc::bus::inline_ports) [[likely]] {
    const pc::bus::Slot& slot = pc::bus::slots[port];
    if (*slot.read_valid == slot.read_token) return slot.value;
    return slot.in(slot.device, port);
  }
  return pc::bus::in_out_of_line(port);
}

[[gnu::always_inline]] inline void outportb(std::uint16_t port, std::uint8_t value) {
  if (port < pc::bus::inline_ports) [[likely]] {
    const pc::bus::Slot& slot = pc::bus::slots[port];
    if (value == slot.noop_write) {
    } else if (std::uint8_t* room = *slot.lent_next; room != *slot.lent_end) {
      *room = value;
      *slot.lent_next = room + 1;
    } else {
      slot.out(slot.device, port, value);
    }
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
