// The emulator interface's one free routine.
#include "emulation/emulator.h"

#include "door_kit/doorkit.h"

void (*emulator_watchdog)() = nullptr;

void LOCALPUTS(const char* s) {
  for (; *s; ++s) TERMINAL->PUTC(static_cast<std::uint8_t>(*s));
}
