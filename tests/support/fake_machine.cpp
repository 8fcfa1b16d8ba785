#include "tests/support/fake_machine.h"

#include "comm/comm.h"
#include "console/console.h"
#include "door_kit/doorkit.h"
#include "host/files/cp437_text.h"
#include "platform/uart.h"
#include "platform/devices.h"

namespace testing_support {

pc::TimeOfDay FakeClock::time_of_day() {
  std::uint64_t s = (midnight_offset_s + now_us / 1'000'000) % 86400;
  pc::TimeOfDay t;
  t.hour = static_cast<int>(s / 3600);
  t.minute = static_cast<int>(s / 60 % 60);
  t.second = static_cast<int>(s % 60);
  t.hundredths = static_cast<int>(now_us / 10'000 % 100);
  return t;
}

int CapturedStreams::read_byte() {
  if (input_position < input.size()) return static_cast<unsigned char>(input[input_position++]);
  return input_ends ? -2 : -1;
}

FakeMachine::FakeMachine(const std::string& adapter) {
  wiring.clock = &clock;
  wiring.waiter = &waiter;
  wiring.streams = &streams;
  wiring.adapter = adapter;
  wiring.utf8_to_cp437 = host::utf8_to_printable_cp437;
  // Fine idle steps, so timing tests see every limit at its own moment.
  wiring.idle_bound_ms = 10;
  reset();
}

void FakeMachine::reset() {
  streams.output.clear();
  pc::reset_machine(wiring, settings);
  RESET_SESSION_GLOBALS();
}

void FakeMachine::type_keys(const std::vector<std::uint16_t>& words) {
  for (auto w : words) pc::bios_keyboard_push(w);
}

void FakeMachine::type_text(const std::string& text) {
  for (char c : text) {
    pc::bios_keyboard_push(static_cast<std::uint16_t>((scan_code_for(c) << 8) | static_cast<unsigned char>(c)));
  }
}

void start_remote_session(pc::Line& line, EMULATORCLASS* emulator) {
  pc::attach_com_port(1, &line);
  KZBAUDRATE = 38400;
  KZSERIALPORT = 1;
  UIINITIALIZE();
  KZCOMMOPEN(1);
  KZCOMMSETPORT(38400, 8, 0, 1);
  TERMINAL = emulator;
  RECORD_LOGON_TIME();
  UIFILL(1, 1, 25, 80, ' ', 7);
  UICURSORMOVE(1, 1);
}

std::uint8_t scan_code_for(char c) {
  static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
  static const std::uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2C};
  if (c == '\r') return 0x1C;
  if (c == '\n') return 0x24;  // Ctrl-J
  if (c == '\b') return 0x0E;
  if (c == '\t') return 0x0F;
  if (c == 27) return 0x01;
  if (c == ' ') return 0x39;
  char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; rows[r][i]; ++i) {
      if (rows[r][i] == lower) return static_cast<std::uint8_t>(starts[r] + i);
    }
  }
  return 0;
}

}  // namespace testing_support
