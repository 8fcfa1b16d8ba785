// Arbitrary bytes as a RIPscrip scene file, played by "1R" in the middle of
// an arbitrary caller-bound stream. The scene may read itself again (its
// name is S, in the current folder); nesting is bounded, so playback ends.
// Around the scene the parser's invariants hold after every byte, and when
// it ends every pixel is still a palette index.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

// One input may take this long at most, under the sanitizers: playback is
// bounded by its byte budget (the worst known input, a scene of full-screen
// bars that reads itself on every line, takes about 6 s here), and a scene
// that outlives this has found a way around it. Checked by the target
// itself, also while a scene plays, so every run of it fails on it, whatever
// flags it was given.
constexpr auto LONGEST_INPUT = std::chrono::seconds(20);
std::chrono::steady_clock::time_point input_start;

void check_time_taken() {
  const auto took = std::chrono::steady_clock::now() - input_start;
  if (took <= LONGEST_INPUT) return;
  std::fprintf(stderr, "scene input has taken %lld ms, more than %lld s\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
               static_cast<long long>(LONGEST_INPUT.count()));
  std::abort();
}

struct Harness {
  testing_support::FakeMachine machine;
  fuzz_support::DriveF drive{machine};
  RIPEMULATORCLASS rip;
  Harness() {
    fuzz_support::enable_rip(rip);
    emulator_watchdog = check_time_taken;
    // Scenes are read only from below the current folder.
    std::filesystem::current_path(drive.folder);
  }
};

void play(RIPEMULATORCLASS& rip, const std::string& bytes) {
  for (char c : bytes) {
    rip.PUTC(static_cast<std::uint8_t>(c));
    fuzz_support::check_rip_parser(rip);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_start = std::chrono::steady_clock::now();
  static Harness harness;
  RIPEMULATORCLASS& rip = harness.rip;
  fuzz_support::reset_rip_stream(rip);

  // Two bytes give the lengths of the stream before the scene and after it;
  // the rest is split into those and the scene file.
  fuzz_support::Input in{data, size};
  const std::size_t before_length = in.byte() % 64, after_length = in.byte() % 64;
  std::string rest = in.rest();
  const std::string before = rest.substr(0, std::min(before_length, rest.size()));
  rest.erase(0, before.size());
  const std::string after = rest.substr(0, std::min(after_length, rest.size()));
  rest.erase(0, after.size());
  harness.drive.write("S", reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

  play(rip, before);
  play(rip, "\n!|1R00000000S\n");
  play(rip, after);
  fuzz_support::check_palette_indices();
  check_time_taken();
  return 0;
}
