// The kit's one interface to the caller's line, over a FOSSIL driver or the
// kit's own UART driver; nothing touches the line in a local session.
#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "platform/pc.h"

namespace {

struct PortEntry {
  std::uint16_t base;
  int line;
  int vector;
};
constexpr PortEntry PORT_TABLE[4] = {
    {0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

bool local_session() { return KZBAUDRATE == 0; }

// The interrupt itself, its short way just tried; out of the common case's
// way, which then needs no stack frame.
[[gnu::noinline]] int fossil_interrupt(int function, int al, int dx, int bx) {
  REGS regs{};
  regs.h.ah = static_cast<std::uint8_t>(function);
  regs.h.al = static_cast<std::uint8_t>(al);
  regs.x.dx = static_cast<std::uint16_t>(dx);
  regs.x.bx = static_cast<std::uint16_t>(bx);
  int86x(0x14, &regs, &regs, nullptr);
  return regs.x.ax;
}

[[gnu::always_inline]] inline int fossil_call(int function, int al = 0, int dx = KZSERIALPORT - 1, int bx = 0) {
  std::uint16_t ax;
  // int86()'s own first step, before any register is set: building the REGS makes a byte 8 % dearer.
  if (fossil_call_steady(static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(al),
                         static_cast<std::uint16_t>(dx), ax)) {
    return ax;
  }
  return fossil_interrupt(function, al, dx, bx);
}

int fossil_speed_code(std::int32_t speed) {
  switch (speed) {
    case 300: return 0x43;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 4800: return 0xC3;
    case 9600: return 0xE3;
    case 19200: return 0x03;
    case 38400: return 0x23;
    default: return -1;
  }
}

}  // namespace

int KZDETECTFOSSIL() {
  REGS regs{};
  SREGS segs{};
  regs.h.ah = 0x35;  // get interrupt vector
  regs.h.al = 0x14;
  int86x(0x21, &regs, &regs, &segs);
  KZFOSSIL = peek(segs.es, static_cast<std::uint16_t>(regs.x.bx + 6)) == 0x1954 ? 1 : 0;
  return KZFOSSIL;
}

void KZCOMMOPEN(int port) {
  if (PORT_OPEN == 1 || port < 1 || port > 4) return;
  if (KZFOSSIL) {
    fossil_call(0x04, 0, port - 1, 0);
    fossil_call(0x0F, 3, port - 1);
    PORT_OPEN = 1;
    return;
  }
  ATIRQ = KZNONSTANDARDIRQ > 7 ? 1 : 0;
  PIC_ADDRESS = ATIRQ ? 0xA0 : 0x20;
  const PortEntry& entry = PORT_TABLE[port - 1];
  BASE = entry.base;
  int line = entry.line;
  IRQ = static_cast<std::uint16_t>(entry.vector);
  if (KZNONSTANDARDIRQ != 0) {
    line = KZNONSTANDARDIRQ;
    IRQ = static_cast<std::uint16_t>(line <= 7 ? line + 8 : line + 104);
  }
  PIC_MASK = static_cast<std::uint16_t>(1 << (line % 8));

  inportb(BASE);  // clears stale conditions
  inportb(BASE + 2);
  disable();
  OLDVECT = getvect(IRQ);
  setvect(IRQ, HANDLER);
  EIBUFF = 0;
  SIBUFF = 0;
  outportb(BASE + 4, inportb(BASE + 4) | 0x0B);
  outportb(BASE + 1, 0x01);
  outportb(PIC_ADDRESS + 1, inportb(PIC_ADDRESS + 1) & ~PIC_MASK);
  enable();
  KZCOMMSETFIFO(14);
  PORT_OPEN = 1;
}

void KZCOMMCLOSE() {
  if (PORT_OPEN != 1) return;
  if (KZFOSSIL) {
    PORT_OPEN = 0;
    fossil_call(0x05);
    return;
  }
  PORT_OPEN = 0;
  KZCOMMSETFIFO(0);
  disable();
  outportb(PIC_ADDRESS + 1, inportb(PIC_ADDRESS + 1) | PIC_MASK);
  outportb(BASE + 1, 0);
  outportb(BASE + 4, inportb(BASE + 4) & 0xF7);
  setvect(IRQ, OLDVECT);
  enable();
  // DTR stays up: the board, not the door, ends the call.
  outportb(BASE + 4, inportb(BASE + 4) & 0xFD);
}

void KZCOMMSETBAUDRATE(std::int32_t speed) {
  if (speed == 0) return;
  if (KZFOSSIL) {
    const int code = fossil_speed_code(speed);
    if (code >= 0) fossil_call(0x00, code);
    return;
  }
  const std::uint16_t divisor = static_cast<std::uint16_t>(115200L / speed);
  disable();
  const std::uint8_t lcr = inportb(BASE + 3);
  outportb(BASE + 3, lcr | 0x80);
  outportb(BASE, divisor & 0xFF);
  outportb(BASE + 1, divisor >> 8);
  outportb(BASE + 3, lcr);
  enable();
}

void KZCOMMSETDATAFORMAT(int data_bits, int parity, int stop_bits) {
  if (KZFOSSIL) return;
  if (data_bits < 5 || data_bits > 8 || parity < 0 || parity > 2 || stop_bits < 1 || stop_bits > 2) return;
  std::uint8_t lcr = static_cast<std::uint8_t>(data_bits - 5);
  if (stop_bits == 2) lcr |= 0x04;
  if (parity == 1) lcr |= 0x18;
  if (parity == 2) lcr |= 0x08;
  disable();
  outportb(BASE + 3, lcr);
  enable();
}

void KZCOMMSETPORT(std::int32_t speed, int data_bits, int parity, int stop_bits) {
  if (PORT_OPEN != 1) return;
  KZCOMMSETBAUDRATE(speed);
  KZCOMMSETDATAFORMAT(data_bits, parity, stop_bits);
}

void KZCOMMSETFIFO(int threshold) {
  if (KZFOSSIL) return;
  std::uint8_t fcr = 0x00;
  switch (threshold) {
    case 1: fcr = 0x01; break;
    case 4: fcr = 0x41; break;
    case 8: fcr = 0x81; break;
    case 14: fcr = 0xC1; break;
  }
  outportb(BASE + 2, fcr);
}

int KZCOMMGETCH() {
  if (local_session()) return 0;
  if (KZFOSSIL) {
    const int ax = fossil_call(0x02);
    return (ax & 0x8000) ? 0 : (ax & 0xFF);
  }
  return KZCOMMGETCH8250();
}

void KZCOMMPUTCH(int c) {
  if (local_session()) return;
  if (KZFOSSIL) {
    fossil_call(0x01, c & 0xFF);
    return;
  }
  KZCOMMPUTCH8250(c & 0xFF);
}

void KZCOMMPUTS(const char* s) {
  while (*s) KZCOMMPUTCH(static_cast<std::uint8_t>(*s++));
}

int KZCOMMKEYPRESSED() {
  if (local_session()) return 0;
  if (KZFOSSIL) return (fossil_call(0x03) & 0x0100) ? 1 : 0;
  return SIBUFF != EIBUFF ? 1 : 0;
}

int KZCOMMISCARRIER() {
  if (local_session()) return 1;
  if (KZFOSSIL) return (fossil_call(0x03) & 0x0080) ? 1 : 0;
  return (inportb(BASE + 6) & 0x80) ? 1 : 0;
}

void KZCOMMSETDTR(int flag) {
  if (local_session()) return;
  if (KZFOSSIL) {
    fossil_call(0x06, flag ? 1 : 0);
    return;
  }
  const std::uint8_t mcr = inportb(BASE + 4);
  outportb(BASE + 4, flag ? (mcr | 0x01) : (mcr & 0xFE));
}
