// The I/O port bus and the CGA's status and mode-control ports.
#include <array>
#include <vector>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

std::array<PortDevice*, 0x10000> g_ports{};
bool g_logging = false;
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

}  // namespace

void claim_ports(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  for (unsigned p = first; p <= last; ++p) g_ports[p] = device;
}

void set_port_log(bool on) { g_logging = on; }
const std::vector<PortAccess>& port_log() { return g_log; }
void clear_port_log() { g_log.clear(); }

std::uint8_t cga_mode_control() { return g_cga.mode_control_; }

void reset_ports() {
  g_ports.fill(nullptr);
  g_log.clear();
  g_logging = false;
  g_cga.reset();
  claim_ports(0x3D8, 0x3DA, &g_cga);
}

}  // namespace pc

std::uint8_t inportb(std::uint16_t port) {
  platform_service();
  pc::PortDevice* device = pc::g_ports[port];
  std::uint8_t value = device ? device->in(port) : 0xFF;
  if (pc::g_logging) pc::g_log.push_back({false, port, value});
  return value;
}

void outportb(std::uint16_t port, std::uint8_t value) {
  if (pc::g_logging) pc::g_log.push_back({true, port, value});
  if (pc::PortDevice* device = pc::g_ports[port]) device->out(port, value);
  platform_service();
}
