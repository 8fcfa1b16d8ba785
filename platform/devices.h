// How modelled devices and services plug into the PC model: the port bus,
// the interrupt lines of the two 8259 controllers, the BIOS key buffer, the
// video state, and native service routines behind software interrupts.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/pc.h"

namespace pc {

// ---- memory -------------------------------------------------------------
constexpr std::uint32_t MEMORY_SIZE = 0x110000;
std::uint8_t* memory();  // linear address space, MEMORY_SIZE bytes

// ---- port bus -----------------------------------------------------------
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t in(std::uint16_t port) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
};
// Claims ports first..last (inclusive) for a device; a later claim wins.
void claim_ports(std::uint16_t first, std::uint16_t last, PortDevice* device);
// Claims one port with the device's own routines for it, which the bus then
// calls directly (a UART register read is a few instructions, and the door
// makes several for every byte it sends).
void claim_port(std::uint16_t port, PortDevice* device, port_reader in, port_writer out);

struct PortAccess {
  bool write;
  std::uint16_t port;
  std::uint8_t value;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};
// Optional log of every port access, for tests.
void set_port_log(bool on);
const std::vector<PortAccess>& port_log();
void clear_port_log();
// Whether uart_send_steady may make its accesses at once (it does unless a
// test compares it with the accesses themselves); reset_ports allows it.
void set_steady_sends_allowed(bool allowed);
// Last value written to the CGA mode-control register (port 0x3D8).
std::uint8_t cga_mode_control();

// ---- hardware interrupts -------------------------------------------------
// A device asserts or releases its interrupt request line (0-15). While the
// line is asserted, unmasked at its controller (mask ports 0x21 / 0xA1), not
// in service, and the interrupt flag is set, the vector of the line runs at
// the next platform entry point. End of interrupt (0x20 to port 0x20/0xA0)
// clears the in-service bit.
void set_irq_line(int line, bool asserted);
int irq_vector(int line);  // 0x08 + line, or 0x70 + line - 8
bool interrupts_enabled();
std::uint8_t pic_mask(int controller);  // 0 master, 1 slave

// ---- native services behind software interrupts --------------------------
using service_routine = void (*)(REGS&, SREGS&);
// Gives a native routine an entry address in the model's ROM and returns it.
far_address install_service(service_routine routine);
// Installs a routine at a fixed address with the given code bytes placed at
// its entry (so a program reading the bytes at the vector sees them).
far_address install_service_at(far_address where, service_routine routine,
                               const std::vector<std::uint8_t>& code_bytes);
// The native routine at a far address, or null.
service_routine service_at(far_address address);

// ---- BIOS keyboard buffer ------------------------------------------------
// Words are (scan code << 8) | character, as BIOS function 0 returns them.
void bios_keyboard_push(std::uint16_t word);
bool bios_keyboard_waiting();
void bios_keyboard_clear();
// A key source says its input has ended for good (headless standard input
// at end of file); a line read then stops instead of waiting forever.
void set_keyboard_input_ended(bool ended);
bool keyboard_input_ended();

// ---- video ---------------------------------------------------------------
int video_mode();
// A BIOS mode that shows pixels, not text cells.
bool graphics_mode(int mode);
// Adapter answers: "vga" (default), "ega", "cga", "mda".
const char* video_adapter();
// Called after every mode set (graphics code uses it to know when the EGA
// screen is shown).
void add_video_mode_listener(std::function<void(int mode)> listener);
// 0-based cursor position and shape of page 0.
void video_cursor(int& row, int& column, std::uint8_t& start, std::uint8_t& end);

}  // namespace pc
