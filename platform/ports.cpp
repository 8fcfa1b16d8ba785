// The I/O port bus and the CGA's status and mode-control ports.
#include <vector>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

// Every modelled device lies below 0x400 and is reached through its slot.
// Claims above are rare (none today) and kept as ranges.
using bus::ISA_PORTS;
using PortSlot = bus::Slot;
auto& g_slots = bus::slots;

std::uint8_t device_in(PortDevice* device, std::uint16_t port) { return device->in(port); }
void device_out(PortDevice* device, std::uint16_t port, std::uint8_t value) { device->out(port, value); }

struct HighClaim {
  std::uint16_t first, last;
  PortDevice* device;
};
std::vector<HighClaim> g_high_claims;

PortDevice* high_device(std::uint16_t port) {
  for (auto it = g_high_claims.rbegin(); it != g_high_claims.rend(); ++it) {
    if (port >= it->first && port <= it->last) return it->device;
  }
  return nullptr;
}

// Out of the access paths, like the log.
[[gnu::noinline]] std::uint8_t high_in(std::uint16_t port) {
  PortDevice* device = high_device(port);
  return device ? device->in(port) : 0xFF;
}

[[gnu::noinline]] void high_out(std::uint16_t port, std::uint8_t value) {
  if (PortDevice* device = high_device(port)) device->out(port, value);
}

bool& g_logging = bus::logging;
bool g_steady_sends_allowed = true;
std::vector<PortAccess> g_log;

// The CGA status register (0x3DA) as a display in progress: bit 0 (display
// inactive / horizontal retrace) changes on every read and bit 3 (vertical
// retrace) is set during two of every eight reads, so retrace waits finish.
class CgaPorts : public PortDevice {
 public:
  std::uint8_t in(std::uint16_t port) override {
    if (port != 0x3DA) return 0xFF;
    unsigned phase = reads_++ % 8;
    return static_cast<std::uint8_t>((phase & 1) | (phase >= 6 ? 0x08 : 0));
  }
  void out(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x3D8) mode_control_ = value;
  }
  void reset() {
    reads_ = 0;
    mode_control_ = 0x29;
  }
  std::uint8_t mode_control_ = 0x29;

 private:
  unsigned reads_ = 0;
};

CgaPorts g_cga;

// Kept out of the access paths, which then need no registers saved.
[[gnu::noinline, gnu::cold]] void log_access(bool write, std::uint16_t port, std::uint8_t value) {
  g_log.push_back({write, port, value});
}

}  // namespace

namespace bus {
std::uint8_t unclaimed_in(PortDevice*, std::uint16_t) { return 0xFF; }
void unclaimed_out(PortDevice*, std::uint16_t, std::uint8_t) {}
const std::uint32_t never = 0;
std::uint8_t* no_room = nullptr;
Slot slots[ISA_PORTS];
bool logging = false;
unsigned inline_ports = ISA_PORTS;
unsigned steady_ports = ISA_PORTS;

std::uint8_t in_out_of_line(std::uint16_t port) {
  std::uint8_t value;
  if (port < ISA_PORTS) {
    const Slot& slot = slots[port];
    value = slot.in(slot.device, port);
  } else {
    value = high_in(port);
  }
  if (logging) log_access(false, port, value);
  return value;
}

void out_out_of_line(std::uint16_t port, std::uint8_t value) {
  if (logging) log_access(true, port, value);
  if (port < ISA_PORTS) {
    const Slot& slot = slots[port];
    slot.out(slot.device, port, value);
  } else {
    high_out(port, value);
  }
}
}  // namespace bus

void claim_ports(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  for (unsigned p = first; p <= last && p < ISA_PORTS; ++p) {
    g_slots[p] = device ? PortSlot{device_in, device_out, device} : PortSlot{};
  }
  if (last >= ISA_PORTS) {
    g_high_claims.push_back({static_cast<std::uint16_t>(first < ISA_PORTS ? ISA_PORTS : first), last, device});
  }
}

void claim_port(std::uint16_t port, PortDevice* device, port_reader in, port_writer out) {
  if (port >= ISA_PORTS) {
    claim_ports(port, port, device);
    return;
  }
  g_slots[port] = PortSlot{in, out, device};
}

void set_port_log(bool on) {
  g_logging = on;
  bus::inline_ports = on ? 0 : ISA_PORTS;
  bus::steady_ports = on || !g_steady_sends_allowed ? 0 : ISA_PORTS;
}

void set_steady_sends_allowed(bool allowed) {
  g_steady_sends_allowed = allowed;
  set_port_log(g_logging);
}
const std::vector<PortAccess>& port_log() { return g_log; }
void clear_port_log() { g_log.clear(); }

std::uint8_t cga_mode_control() { return g_cga.mode_control_; }

void reset_ports() {
  for (PortSlot& slot : g_slots) slot = PortSlot{};
  g_high_claims.clear();
  g_log.clear();
  g_steady_sends_allowed = true;
  set_port_log(false);
  g_cga.reset();
  claim_ports(0x3D8, 0x3DA, &g_cga);
}

}  // namespace pc
