// The two 8259 interrupt controllers of a PC/AT: the master at ports
// 0x20-0x21 with lines 0-7, the slave at 0xA0-0xA1 with lines 8-15 on the
// master's line 2. Each has a mask register, request lines and in-service
// bits; a non-specific end of interrupt clears the highest line in service.
#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

struct Pic {
  std::uint8_t mask = 0;
  std::uint8_t requests = 0;
  std::uint8_t in_service = 0;
};
Pic g_pic[2];

class PicPorts : public PortDevice {
 public:
  std::uint8_t in(std::uint16_t port) override {
    Pic& pic = g_pic[port >= 0xA0 ? 1 : 0];
    return (port & 1) ? pic.mask : pic.in_service;
  }
  void out(std::uint16_t port, std::uint8_t value) override {
    Pic& pic = g_pic[port >= 0xA0 ? 1 : 0];
    if (port & 1) {
      pic.mask = value;
      update_interrupt_due();
    } else if (value == 0x20) {
      // Non-specific end of interrupt: the highest-priority line in service.
      for (int bit = 0; bit < 8; ++bit) {
        if (pic.in_service & (1 << bit)) {
          pic.in_service = static_cast<std::uint8_t>(pic.in_service & ~(1 << bit));
          break;
        }
      }
    }
  }
};
PicPorts g_pic_ports;

// Priority order of a PC/AT: master lines 0 and 1, the slave's 8-15 on the
// master's line 2, then master lines 3-7.
constexpr int kPriority[] = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

bool line_ready(int line) {
  const Pic& pic = g_pic[line / 8];
  int bit = 1 << (line % 8);
  if (!(pic.requests & bit) || (pic.mask & bit)) return false;
  // Any line of equal or higher priority in service on the same controller
  // holds this one back.
  if (pic.in_service & ((bit << 1) - 1)) return false;
  if (line >= 8) {
    const Pic& master = g_pic[0];
    if ((master.mask & 0x04) || (master.in_service & 0x07)) return false;
  } else if (g_pic[0].in_service & ((bit << 1) - 1)) {
    return false;
  }
  return true;
}

}  // namespace

// In-service bits are left to the delivery pass itself.
void update_interrupt_due() {
  const bool master = g_pic[0].requests & ~g_pic[0].mask;
  const bool slave = (g_pic[1].requests & ~g_pic[1].mask) && !(g_pic[0].mask & 0x04);
  bus::lines_asking = master || slave;
  g_interrupt_due = bus::interrupt_flag && bus::lines_asking;
  if (g_interrupt_due) serve_next_entry();
}

void set_irq_line(int line, bool asserted) {
  Pic& pic = g_pic[line / 8];
  std::uint8_t bit = static_cast<std::uint8_t>(1 << (line % 8));
  pic.requests = static_cast<std::uint8_t>(asserted ? (pic.requests | bit) : (pic.requests & ~bit));
  update_interrupt_due();
}

int acknowledge_interrupt() {
  for (int line : kPriority) {
    if (!line_ready(line)) continue;
    g_pic[line / 8].in_service |= static_cast<std::uint8_t>(1 << (line % 8));
    if (line >= 8) g_pic[0].in_service |= 0x04;
    return line;
  }
  return -1;
}

std::uint8_t pic_mask(int controller) { return g_pic[controller & 1].mask; }

void reset_pics() {
  g_pic[0] = Pic{0xB8, 0, 0};  // timer, keyboard, cascade and floppy open
  g_pic[1] = Pic{0x9D, 0, 0};
  claim_ports(0x20, 0x21, &g_pic_ports);
  claim_ports(0xA0, 0xA1, &g_pic_ports);
}

}  // namespace pc
