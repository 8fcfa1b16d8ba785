// Start-up and shutdown: what KZINITIALIZE leaves behind, and that the exit
// procedure runs exactly once for every end after it is armed and never
// for an end before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"
#include "platform/devices.h"
#include "platform/line.h"
#include "platform/uart.h"
#include "tests/support/fake_machine.h"

using testing_support::exit_status_of;
using testing_support::FakeMachine;

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("quellix-start-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  int start(const std::string& config, const std::string& name_keys, bool local = true) {
    std::ofstream(dir / "door.cfg") << config;
    args = {"QUELLIX", (dir / "door.cfg").string()};
    if (local) args.push_back("LOCAL");
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    m.type_text(name_keys);
    return exit_status_of([this] { KZINITIALIZE(static_cast<int>(argv.size()), argv.data()); });
  }
  std::string row(int r) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(peekb(0xB800, static_cast<std::uint16_t>((r - 1) * 160 + (c - 1) * 2)));
    return s;
  }

  FakeMachine m;
  std::filesystem::path dir;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

const char* kConfig = "GAP\n.\nTest Board\nSysop\n0\n0\nANSI\n";

TEST_F(Startup, LocalSessionIsReady) {
  ASSERT_EQ(start(kConfig, "John Smith\r"), -1);
  EXPECT_STREQ(KZUSERFIRSTNAME, "John");
  ASSERT_NE(TERMINAL, nullptr);
  EXPECT_EQ(TERMINAL->TERMINALTYPE(), 1);
  EXPECT_EQ(UICURSORROW(), 1);
  EXPECT_EQ(UICURSORCOLUMN(), 1);
  EXPECT_EQ(row(1), std::string(80, ' '));
  EXPECT_EQ(peekb(0xB800, 1), 7);
  EXPECT_NE(row(25).find("(LOCAL)"), std::string::npos);
  EXPECT_EQ(peekb(0xB800, 24 * 160 + 1), 0x70);
  EXPECT_EQ(PORT_OPEN, 0);
}

TEST_F(Startup, NameWithoutSpaceIsTheFirstNameWhole) {
  ASSERT_EQ(start(kConfig, "Madonna\r"), -1);
  EXPECT_STREQ(KZUSERFIRSTNAME, "Madonna");
}

TEST_F(Startup, RipConfiguredLocallyKeepsItsTypeWithoutAQuery) {
  ASSERT_EQ(start("GAP\n.\nB\nS\n0\n0\nRIP\n", "x\r"), -1);
  EXPECT_EQ(KZEMULATORTYPE, 1);
  EXPECT_EQ(KZRIPSCRIP, 1);
}

TEST_F(Startup, ExitProcedureRunsOnceAfterItIsArmed) {
  ASSERT_EQ(start(kConfig, "x\r"), -1);
  UIFILL(1, 1, 23, 80, 'z', 0x1F);
  const std::uint64_t before = m.clock.now_us;
  EXPECT_EQ(exit_status_of([] { dos_exit(77); }), 77);
  // One run: its one-second pause, a blank light grey screen, cursor home.
  EXPECT_EQ(m.clock.now_us - before, 1'000'000u);
  EXPECT_EQ(row(5), std::string(80, ' '));
  EXPECT_EQ(peekb(0xB800, 4 * 160 + 1), 7);
  EXPECT_EQ(row(25), std::string(80, ' '));
  EXPECT_EQ(UICURSORROW(), 1);
  const std::uint64_t after = m.clock.now_us;
  EXPECT_EQ(exit_status_of([] { dos_exit(0); }), 0);
  EXPECT_EQ(m.clock.now_us, after);
}

TEST_F(Startup, StartUpErrorsEndWithoutTheExitProcedure) {
  const std::uint64_t before = m.clock.now_us;
  EXPECT_EQ(start("GAP\n.\nB\nS\n0\n99\nANSI\n", "x\r"), 1);
  EXPECT_EQ(m.clock.now_us, before);
  EXPECT_EQ(m.streams.output, "\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n");
  EXPECT_EQ(TERMINAL, nullptr);
}

// A caller who comes without a name is asked for one over the line, as
// the sysop is at a local logon: until something printable is typed, and
// without the caller's control bytes or the spaces around it.
TEST_F(Startup, ACallerWithoutANameIsAskedForOne) {
  std::vector<std::string> door_sys(52, "");
  door_sys[0] = "COM1:";
  door_sys[1] = "38400";
  door_sys[18] = "60";
  door_sys[19] = "GR";
  std::string text;
  for (const auto& line : door_sys) text += line + "\r\n";
  std::ofstream(dir / "DOOR.SYS", std::ios::binary) << text;
  pc::ScriptedLine caller;
  pc::attach_com_port(1, &caller);
  caller.send("\r   \r\x01 Jane\x1b Doe  \r");
  const std::string config = "GAP\n" + dir.string() + "\nTest Board\nSysop\n0\n0\nANSI\n";
  ASSERT_EQ(start(config, "", false), -1);
  EXPECT_STREQ(KZUSERNAME, "Jane Doe");
  EXPECT_STREQ(KZALIAS, "Jane Doe");
  EXPECT_STREQ(KZUSERFIRSTNAME, "Jane");
  const std::string prompt = "\xfe Please enter your name: ";
  std::size_t prompts = 0;
  for (std::size_t at = caller.received.find(prompt); at != std::string::npos; at = caller.received.find(prompt, at + 1)) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 3u) << caller.received;
  EXPECT_NE(row(24).find("Jane Doe"), std::string::npos) << row(24);
  pc::attach_com_port(1, nullptr);
}

}  // namespace
