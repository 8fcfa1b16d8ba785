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
struct Slot {
  port_reader in = unclaimed_in;
  port_writer out = unclaimed_out;
  PortDevice* device = nullptr;
};
extern Slot slots[ISA_PORTS];
extern bool logging;
// Ports above the ISA range, and every access while the log is on.
std::uint8_t in_out_of_line(std::uint16_t port);
void out_out_of_line(std::uint16_t port, std::uint8_t value);

// The platform entry point's countdown (platform_service): entries that
// may pass before the next full pass, unless the program is asked to end.
extern int fast_entries_left;
extern volatile int* const termination_requested;
void serve_entry();
[[gnu::always_inline]] inline void enter() {
  if (--fast_entries_left > 0 && !*termination_requested) [[likely]] return;
  serve_entry();
}

}  // namespace bus
}  // namespace pc

[[gnu::always_inline]] inline std::uint8_t inportb(std::uint16_t port) {
  pc::bus::enter();
  if (port < pc::bus::ISA_PORTS && !pc::bus::logging) [[likely]] {
    const pc::bus::Slot& slot = pc::bus::slots[port];
    return slot.in(slot.device, port);
  }
  return pc::bus::in_out_of_line(port);
}

[[gnu::always_inline]] inline void outportb(std::uint16_t port, std::uint8_t value) {
  if (port < pc::bus::ISA_PORTS && !pc::bus::logging) [[likely]] {
    const pc::bus::Slot& slot = pc::bus::slots[port];
    slot.out(slot.device, port, value);
  } else {
    pc::bus::out_out_of_line(port, value);
  }
  pc::bus::enter();
}
