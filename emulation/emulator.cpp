// The emulator interface's one free routine.
#include "emulation/emulator.h"

#include <cstring>

#include "door_kit/doorkit.h"

void (*emulator_watchdog)() = nullptr;

void LOCALPUTS(const char* s) {
  TERMINAL->put_bytes(reinterpret_cast<const std::uint8_t*>(s), std::strlen(s));
}
