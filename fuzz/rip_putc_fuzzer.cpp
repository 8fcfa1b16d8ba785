// Arbitrary bytes through the RIP emulator's PUTC: no crash, no hang, no
// write outside the frame buffer or the command buffer, and the parser's
// invariants hold after every byte.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "emulation/rip/rip_emulator.h"
#include "tests/support/fake_machine.h"

namespace {

RIPEMULATORCLASS* emulator() {
  static testing_support::FakeMachine machine;
  static RIPEMULATORCLASS* rip = [] {
    const char* font_dir = std::getenv("QUELLIX_FONT_DIR");
    std::error_code ec;
    std::filesystem::current_path(font_dir ? font_dir : QUELLIX_BINARY_DIR, ec);
    auto* r = new RIPEMULATORCLASS;
    r->ENABLE();
    return r;
  }();
  return rip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RIPEMULATORCLASS* rip = emulator();
  // Every input starts from a reset screen at the start of a line.
  rip->RIPACTIVE = 0;
  rip->ESCAPED = 0;
  rip->COMMANDLENGTH = 0;
  rip->NONANSIPARSING = 1;
  for (const char* c = "!|*\n"; *c; ++c) rip->PUTC(static_cast<std::uint8_t>(*c));
  for (std::size_t i = 0; i < size; ++i) {
    rip->PUTC(data[i]);
    if (rip->COMMANDLENGTH < 0 || rip->COMMANDLENGTH >= RIPEMULATORCLASS::COMMAND_CAPACITY) std::abort();
    if (rip->RIPACTIVE == 0 && rip->ESCAPED != 0) std::abort();
  }
  return 0;
}
