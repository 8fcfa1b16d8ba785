// Arbitrary bytes through the RIP emulator's PUTC: no crash, no hang, no
// write outside the frame buffer or the command buffer, and the parser's
// invariants hold after every byte.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

namespace {

RIPEMULATORCLASS* emulator() {
  static testing_support::FakeMachine machine;
  static RIPEMULATORCLASS* rip = [] {
    auto* r = new RIPEMULATORCLASS;
    fuzz_support::enable_rip(*r);
    return r;
  }();
  return rip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RIPEMULATORCLASS* rip = emulator();
  fuzz_support::reset_rip_stream(*rip);
  for (std::size_t i = 0; i < size; ++i) {
    rip->PUTC(data[i]);
    fuzz_support::check_rip_parser(*rip);
  }
  return 0;
}
