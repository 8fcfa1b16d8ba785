// The emulator interface: how the door kit reaches the local rendering of
// caller-bound output and the local pointing device. Exactly one emulator
// object exists while the door runs; TERMINAL points to it.
#pragma once

#include <cstddef>
#include <cstdint>

class EMULATORCLASS {
 public:
  virtual ~EMULATORCLASS() = default;
  // Virtual operations in slot order.
  virtual void ENABLE() {}
  virtual void DISABLE() {}
  virtual void MOUSEON() {}
  virtual void MOUSEOFF() {}
  virtual void PUTC(std::uint8_t c) = 0;
  virtual std::int16_t MBHIT() { return 0; }
  virtual std::int16_t GETMB() { return 0; }
  virtual void PUTMB(std::int16_t) {}
  virtual std::int16_t CHECKFORKEYBOARDHIT(std::int16_t key) { return key; }
  virtual void CHECKFORMOUSEHIT() {}
  virtual void NONANSIPARSINGON() {}
  virtual void NONANSIPARSINGOFF() {}
  virtual std::int16_t TERMINALTYPE() { return 0; }
  // `length` bytes as that many PUTC calls; an emulator may take runs of
  // plain text in one step.
  virtual void put_bytes(const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) PUTC(bytes[i]);
  }
};

// Every byte of the string to the active emulator's PUTC; nothing to the line.
void LOCALPUTS(const char* s);

// Called every so often while an emulator plays a long stream of its own (a
// RIPscrip scene file), so that the session still ends when the caller goes
// away; null while nobody watches.
extern void (*emulator_watchdog)();
