// What the fuzz targets share: a failed invariant as a crash libFuzzer keeps,
// a temporary folder standing in for drive F:, the RIP emulator with its
// font, and a remote session with a scripted caller on COM1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "comm/comm.h"
#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "emulation/rip/rip_emulator.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/line.h"
#include "platform/uart.h"
#include "tests/support/fake_machine.h"

namespace fuzz_support {

inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The folder is drive F: of `machine` (reset with it). Reached through its full host path,
// every run would search the host's crowded temporary folder for a name
// matching regardless of case; that lookup has its own tests.
struct DriveF {
  std::filesystem::path folder;
  std::string dos_folder = "F:\\";

  explicit DriveF(testing_support::FakeMachine& machine) {
    folder = std::filesystem::temp_directory_path() / ("quellix_fuzz_" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder);
    machine.wiring.drive_roots['F' - 'A'] = folder.string();
    machine.reset();
  }
  ~DriveF() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  DriveF(const DriveF&) = delete;
  DriveF& operator=(const DriveF&) = delete;

  // Written exactly as given, so a reader that goes past the end of the
  // file's bytes goes past the end of its exactly sized buffer.
  void write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
};

// An enabled RIP emulator. ENABLE reads ZYNRIP.FNT from the current folder:
// QUELLIX_FONT_DIR, else the build folder.
inline void enable_rip(RIPEMULATORCLASS& rip) {
  const char* font_dir = std::getenv("QUELLIX_FONT_DIR");
  std::error_code ec;
  std::filesystem::current_path(font_dir ? font_dir : QUELLIX_BINARY_DIR, ec);
  rip.ENABLE();
}

// Each input starts from a reset screen at the start of a line.
inline void reset_rip_stream(RIPEMULATORCLASS& rip) {
  rip.RIPACTIVE = 0;
  rip.ESCAPED = 0;
  rip.COMMANDLENGTH = 0;
  rip.NONANSIPARSING = 1;
  for (const char* c = "!|*\n"; *c; ++c) rip.PUTC(static_cast<std::uint8_t>(*c));
}

inline void send(EMULATORCLASS& emulator, const std::string& bytes) {
  for (char c : bytes) emulator.PUTC(static_cast<std::uint8_t>(c));
}

// A MegaNum of `width` digits.
inline std::string mega(long value, int width = 2) {
  std::string digits(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value /= 36) {
    digits[static_cast<std::size_t>(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % 36];
  }
  return digits;
}

// The RIP parser between two bytes: the command being collected fits its
// buffer, and an escape is pending only inside a RIP line.
inline void check_rip_parser(const RIPEMULATORCLASS& rip) {
  check(rip.COMMANDLENGTH >= 0 && rip.COMMANDLENGTH < RIPEMULATORCLASS::COMMAND_CAPACITY);
  check(rip.RIPACTIVE != 0 || rip.ESCAPED == 0);
}

inline void check_palette_indices() {
  const std::uint8_t* p = pc::ega_screen().pixels;
  for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i) check(p[i] <= 15);
}

// Consumes bytes from the front of a fuzz input.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  unsigned word() { return byte() | static_cast<unsigned>(byte()) << 8; }
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(data), size);
    data += size;
    size = 0;
    return s;
  }
};

// A door in a remote session on the fake machine: the caller on COM1 over a
// scripted line, the ANSI emulator on the local screen. Chat busy-waits, so
// every clock reading moves time on.
class SteppingClock : public testing_support::FakeClock {
 public:
  std::uint64_t monotonic_us() override { return now_us += 5; }
};

struct RemoteSession {
  testing_support::FakeMachine fake;
  SteppingClock clock;
  std::unique_ptr<KZANSIEMULATORCLASS> emulator;

  // A fresh call on `line`: power-on, the port open at 38400, an hour left.
  void start(pc::Line& line, pc::KeySource* keys) {
    emulator = std::make_unique<KZANSIEMULATORCLASS>();
    fake.wiring.clock = &clock;
    fake.wiring.key_sources = {keys};
    fake.reset();
    KZMINUTESLEFT = 60;
    testing_support::start_remote_session(line, emulator.get());
  }
  void stop() {
    KZCOMMCLOSE();
    TERMINAL = nullptr;
    pc::attach_com_port(1, nullptr);
  }
};

// All the caller sent has been taken by the door: nothing in the driver's
// buffer, the UART or the line. Reads no port, so a key source may ask.
inline bool caller_done() {
  pc::Uart* uart = pc::com_port(1);
  return SIBUFF == EIBUFF && !(uart && uart->data_waiting());
}

}  // namespace fuzz_support
