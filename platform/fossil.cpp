#include "platform/fossil.h"

#include <cassert>
#include <deque>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/uart.h"

namespace pc {

namespace {

constexpr std::uint8_t XON = 0x11, XOFF = 0x13;
constexpr std::uint8_t FLOW_XON_TRANSMIT = 0x01, FLOW_CTS = 0x02;
constexpr std::uint16_t SIGNATURE = 0x1954;
constexpr std::uint8_t HIGHEST_FUNCTION = 0x1B;

struct PortState {
  bool active = false;
  std::uint8_t flow = 0;
  bool held = false;  // the remote sent XOFF
  std::deque<std::uint8_t> input;
};

PortState ports[4];
// Whether the FOSSIL's service is at FOSSIL_ENTRY (since the machine's reset).
bool installed = false;

Uart* uart_for(std::uint16_t dx) { return dx < 4 ? com_port(dx + 1) : nullptr; }

// Pulls what the UART holds into the driver's buffer, acting on XON/XOFF
// when the remote may pause our transmission. One look at the line per
// call is enough: a second one a moment later only costs a system call.
[[gnu::noinline]] void take_received(Uart& uart, PortState& state, bool look_at_line) {
  std::uint8_t byte;
  while (uart.receive_byte(byte, look_at_line)) {
    if (state.flow & FLOW_XON_TRANSMIT) {
      if (byte == XOFF) {
        state.held = true;
        continue;
      }
      if (byte == XON) {
        state.held = false;
        continue;
      }
    }
    state.input.push_back(byte);
  }
}

// Most calls find nothing: that costs a few compares.
void drain(Uart& uart, PortState& state, bool look_at_line = true) {
  if (uart.may_receive(look_at_line)) take_received(uart, state, look_at_line);
}

bool may_transmit(Uart& uart, PortState& state) {
  if (!uart.carrier_detect()) return true;  // nobody to wait for: the byte goes
  if ((state.flow & FLOW_CTS) && !uart.clear_to_send()) return false;
  if ((state.flow & FLOW_XON_TRANSMIT) && state.held && !program_end_overdue()) return false;
  return uart.transmitter_empty();
}

std::uint16_t status(Uart& uart, PortState& state, bool look_at_line = true) {
  drain(uart, state, look_at_line);
  std::uint16_t ah = 0;
  if (!state.input.empty()) ah |= 0x01;
  if (uart.clear_to_send()) ah |= 0x20;
  if (uart.transmitter_empty()) ah |= 0x40;
  std::uint16_t al = 0x08;  // always set by FOSSIL convention
  if (uart.carrier_detect()) al |= 0x80;
  return static_cast<std::uint16_t>(ah << 8 | al);
}

void set_speed(Uart& uart, std::uint8_t code) {
  static constexpr std::uint32_t speeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  const std::uint32_t bps = speeds[code >> 5];
  std::uint8_t lcr = code & 0x03;
  if (code & 0x04) lcr |= 0x04;
  switch ((code >> 3) & 0x03) {
    case 1:
      lcr |= 0x08;  // odd
      break;
    case 3:
      lcr |= 0x18;  // even
      break;
  }
  uart.set_settings(static_cast<std::uint16_t>(115200 / bps), lcr);
}

// status() and function 1 where nothing has arrived and every modem line is
// up as last seen: the look at the line skipped, the byte into lent room.
// The port is held only while XON/XOFF flow is on, which spares testing both.
[[gnu::always_inline]] inline bool steady_call(int index, PortState& state, std::uint8_t function, std::uint8_t al,
                                               std::uint16_t& ax) {
  if (function != 0x03 && (function != 0x01 || state.held)) return false;
  Line* line = steady_line(index);
  if (!line) return false;
  Uart& uart = *com_port(index + 1);  // a quiet line is a live port's
  assert(uart.quiet_now());
  const unsigned looks_to_skip = line->reads_to_skip;
  // Read before the byte goes out, which the compiler must take to touch anything.
  const std::uint16_t answer = state.input.empty() ? 0x6088 : 0x6188;  // clear to send, transmitter empty, carrier
  if (function == 0x01 && !uart.lend_byte(*line, al)) return false;
  line->reads_to_skip = looks_to_skip - 1;
  ax = answer;
  return true;
}

// Out of the steady calls' way, which then need no registers saved.
[[gnu::noinline]] void serve_function(Uart* uart, PortState& state, REGS& r) {
  switch (r.h.ah) {
    case 0x00:
      set_speed(*uart, r.h.al);
      r.x.ax = status(*uart, state);
      break;
    case 0x01: {
      const std::uint8_t byte = r.h.al;
      for (drain(*uart, state); !may_transmit(*uart, state); drain(*uart, state)) platform_idle();
      uart->transmit_byte(byte);
      r.x.ax = status(*uart, state, false);
      break;
    }
    case 0x02:
      for (drain(*uart, state); state.input.empty() && uart->carrier_detect(); drain(*uart, state)) platform_idle();
      if (state.input.empty()) {
        r.x.ax = 0x8000;  // carrier went while waiting
      } else {
        r.x.ax = state.input.front();
        state.input.pop_front();
      }
      break;
    case 0x03:
      r.x.ax = status(*uart, state);
      break;
    case 0x04:
      state = PortState{};
      state.active = true;
      uart->set_modem_control(uart->modem_control() | 0x03);
      r.x.ax = SIGNATURE;
      r.h.bl = HIGHEST_FUNCTION;
      r.h.bh = 5;
      break;
    case 0x05:
      state.active = false;  // DTR stays as it is
      break;
    case 0x06:
      uart->set_modem_control(r.h.al ? (uart->modem_control() | 0x01) : (uart->modem_control() & 0xFE));
      break;
    case 0x08:
      while (!uart->transmitter_empty() && uart->carrier_detect()) platform_idle();
      break;
    case 0x0A:
      state.input.clear();
      uart->purge_input();
      break;
    case 0x0B:
      drain(*uart, state);
      if (may_transmit(*uart, state)) {
        uart->transmit_byte(r.h.al);
        r.x.ax = 1;
      } else {
        r.x.ax = 0;
      }
      break;
    case 0x0C:
      drain(*uart, state);
      r.x.ax = state.input.empty() ? 0xFFFF : state.input.front();
      break;
    case 0x0F:
      state.flow = r.h.al;
      if (!(state.flow & FLOW_XON_TRANSMIT)) state.held = false;
      break;
    default:
      break;
  }
}

void service(REGS& r, SREGS&) {
  Uart* uart = uart_for(r.x.dx);
  if (!uart) {
    r.x.ax = 0;
    return;
  }
  PortState& state = ports[r.x.dx];
  if (!steady_call(r.x.dx, state, r.h.ah, r.h.al, r.x.ax)) serve_function(uart, state, r);
}

}  // namespace

void reset_fossil() { installed = false; }

void install_fossil() {
  for (PortState& p : ports) p = PortState{};
  installed = true;
  // A short jump over the signature block to an IRET, as a resident driver's
  // entry looks to a program that reads it.
  const std::vector<std::uint8_t> code = {0xEB, 0x0A, 0x90, 0x90, 0x90, 0x90,
                                          SIGNATURE & 0xFF, SIGNATURE >> 8, HIGHEST_FUNCTION,
                                          0x90, 0x90, 0x90, 0xCF};
  install_service_at(FOSSIL_ENTRY, service, code);
  setvect(0x14, FOSSIL_ENTRY);
}

}  // namespace pc

// Inlined into its callers by link-time optimisation, where the function is
// a constant (the compiler warns only that a call from another file needs it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] bool fossil_call_steady(std::uint8_t function, std::uint8_t al, std::uint16_t dx,
                                               std::uint16_t& ax) {
  using namespace pc;
  const int left = bus::fast_entries_left.load(std::memory_order_relaxed);
  // The interrupt's way out would serve what is due. A request to end the
  // program zeroes the countdown, and so takes the interrupt too.
  if (left < 1 || bus::interrupt_due || dx >= 4 || !installed) return false;
  if (vector_word(0x14) != (std::uint32_t{FOSSIL_ENTRY.segment} << 16 | FOSSIL_ENTRY.offset)) return false;
  if (!steady_call(dx, ports[dx], function, al, ax)) return false;
  bus::fast_entries_left.store(left - 1, std::memory_order_relaxed);
  return true;
}
#pragma GCC diagnostic pop
