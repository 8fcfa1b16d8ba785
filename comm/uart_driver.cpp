// The kit's own UART driver: interrupt-driven reception into a ring buffer,
// polled transmission under CTS and XON/XOFF flow control.
#include "comm/comm.h"
#include "platform/pc.h"

std::uint8_t INBUFF[1024];
volatile std::uint16_t EIBUFF = 0;
std::uint16_t SIBUFF = 0;
std::uint16_t BASE = 0;
std::uint16_t ATIRQ = 0;
std::uint16_t TX_RTS = 1;
std::uint16_t TX_XON = 1;
volatile std::uint16_t TX_XONOFF = 0;

namespace {
constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;
constexpr int TX_TICK_BUDGET = 2160;  // about 119 seconds
}  // namespace

void HANDLER() {
  if ((inportb(BASE + 2) & 0x07) == 0x04) {
    do {
      const std::uint8_t c = inportb(BASE);
      if (TX_XON == 1 && c == XOFF) {
        TX_XONOFF = 1;
      } else if (TX_XON == 1 && c == XON) {
        TX_XONOFF = 0;
      } else {
        TX_XONOFF = 0;
        const std::uint16_t next = (EIBUFF + 1) & 1023;
        // A full ring keeps the 1023 bytes it holds; the newcomer is dropped.
        if (next != SIBUFF) {
          INBUFF[EIBUFF] = c;
          EIBUFF = next;
        }
      }
    } while (inportb(BASE + 5) & 0x01);
  }
  if (ATIRQ) outportb(0xA0, 0x20);
  outportb(0x20, 0x20);
}

int KZCOMMGETCH8250() {
  if (SIBUFF == EIBUFF) return -1;
  const int c = INBUFF[SIBUFF];
  SIBUFF = (SIBUFF + 1) & 1023;
  return c;
}

namespace {

// Out of the common case's way, which then saves no registers.
[[gnu::noinline]] void send_through_the_ports(std::uint16_t base, std::uint8_t byte) {
  std::uint16_t ticks = peek(0x0000, 0x046C);
  int budget = TX_TICK_BUDGET;
  // The budget is shared between the CTS wait and the transmitter wait.
  auto tick_passed = [&]() {
    const std::uint16_t now = peek(0x0000, 0x046C);
    if (now == ticks) return false;
    ticks = now;
    return --budget <= 0;
  };

  outportb(base + 4, inportb(base + 4) | 0x0B);
  if (TX_RTS == 1) {
    while (!(inportb(base + 6) & 0x10)) {
      if (tick_passed()) return;
    }
  }
  if (TX_XON == 1) {
    // A caller holding XOFF cannot hold the program's end.
    while (TX_XONOFF == 1 && (inportb(base + 6) & 0x80) && !program_end_overdue()) {
    }
  }
  while (!(inportb(base + 5) & 0x20)) {
    if (tick_passed()) return;
  }
  disable();
  outportb(base, byte);
  enable();
}

}  // namespace

void KZCOMMPUTCH8250(int c) {
  // Read once: the port accesses may store through byte pointers, which
  // would have the compiler read it again before each of them.
  const std::uint16_t base = BASE;
  const auto byte = static_cast<std::uint8_t>(c);
  // The six accesses below in one step where none would wait: one by one they make a byte 40 % dearer.
  if (!(TX_XON == 1 && TX_XONOFF == 1) && uart_send_steady(base, byte, 0x0B, TX_RTS == 1)) return;
  send_through_the_ports(base, byte);
}
