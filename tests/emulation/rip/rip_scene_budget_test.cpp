// Scene playback is bounded by the bytes one top-level "1R" may play, not
// only by depth, and a request to end the program is seen in the middle.
#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

// Counts every byte that reaches the parser, the scenes' own included.
class CountingRip : public RIPEMULATORCLASS {
 public:
  void PUTC(std::uint8_t c) override {
    ++bytes;
    RIPEMULATORCLASS::PUTC(c);
  }
  long bytes = 0;
};

class SceneBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.wiring.clock = &clock;
    machine.reset();
    std::filesystem::current_path(QUELLIX_BINARY_DIR);
    rip.ENABLE();
    folder = std::filesystem::temp_directory_path() / ("quellix-scenes-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    rip.DISABLE();
    std::filesystem::current_path(QUELLIX_BINARY_DIR);
    std::filesystem::remove_all(folder);
  }
  void write(const std::string& name, const std::string& bytes) { std::ofstream(folder / name, std::ios::binary) << bytes; }
  void send(const std::string& bytes) {
    for (char c : bytes) rip.PUTC(static_cast<std::uint8_t>(c));
  }

  TickingClock clock;
  testing_support::FakeMachine machine;
  CountingRip rip;
  std::filesystem::path folder;
};

// Ten lines, each reading the scene again: ten to the eighth lines by depth
// alone. The budget ends it after 256 KiB, and the next top-level scene has
// a whole budget of its own.
TEST_F(SceneBudget, ASceneThatReadsItselfOnEveryLineStopsAtTheBudget) {
  std::string bomb;
  for (int i = 0; i < 10; ++i) bomb += "!|1R00000000BOMB.RIP\n";
  write("BOMB.RIP", bomb);
  write("COLOUR.RIP", "!|c0E\n");

  send("!|1R00000000BOMB.RIP\n");
  EXPECT_GT(rip.bytes, 256 * 1024);
  EXPECT_LT(rip.bytes, 256 * 1024 + 100);
  send("!|c01\n");
  EXPECT_EQ(rip.CURCOLOR, 1) << "the stream goes on after the bomb";
  send("!|1R00000000COLOUR.RIP\n");
  EXPECT_EQ(rip.CURCOLOR, 14) << "the next scene plays";
}

// A termination request (a signal) arriving while a long scene plays ends
// the program there, not after the scene.
TEST_F(SceneBudget, ARequestToEndIsServedWhileAScenePlays) {
  write("LONG.RIP", std::string(500000, 'x'));
  int polls = 0;
  pc::add_poller([&] {
    if (++polls == 3) pc::request_termination(false);
  });
  try {
    send("!|1R00000000LONG.RIP\n");
    ADD_FAILURE() << "the whole scene played";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_LT(rip.bytes, 500000);
}

}  // namespace
