// Graphics start and stop: the three start-up failures with their messages,
// and FULLRIP through the door's own start-up and exit procedure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "door_kit/doorkit.h"
#include "emulation/rip/rip_emulator.h"
#include "platform/pc.h"
#include "tests/support/fake_machine.h"

namespace {

using testing_support::exit_status_of;
using testing_support::FakeMachine;

int video_mode() {
  REGS r{};
  r.h.ah = 0x0F;
  int86(0x10, &r, &r);
  return r.h.al;
}

class RipStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("quellix-rip-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(QUELLIX_BINARY_DIR);
  }
  void TearDown() override {
    std::filesystem::current_path(QUELLIX_BINARY_DIR);
    std::filesystem::remove_all(dir);
  }
  FakeMachine m;
  std::filesystem::path dir;
};

TEST_F(RipStartup, FailuresPrintTheirLineLeaveGraphicsAndExitWithOne) {
  struct Failure {
    const char* name;
    std::function<void(FakeMachine&, const std::filesystem::path&)> arrange;
    const char* message;
  };
  const Failure failures[] = {
      {"graphics", [](FakeMachine&, const std::filesystem::path&) { pc::set_graphics_available(false); },
       "Unable to initialize graphics mode!\n"},
      {"memory",
       [](FakeMachine& fm, const std::filesystem::path&) {
         fm.settings.heap_bytes_left = 3000;
         fm.reset();
       },
       "Unable to allocate enough memory!\n"},
      {"font", [](FakeMachine&, const std::filesystem::path& d) { std::filesystem::current_path(d); },
       "Unable to open ZYNRIP.FNT!\n"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    m.settings.heap_bytes_left = -1;
    m.reset();
    std::filesystem::current_path(QUELLIX_BINARY_DIR);
    f.arrange(m, dir);
    m.streams.output.clear();
    RIPEMULATORCLASS rip;
    EXPECT_EQ(exit_status_of([&] { rip.ENABLE(); }), 1);
    EXPECT_EQ(m.streams.output, f.message);
    EXPECT_EQ(video_mode(), 3);
    // The exit procedure still reaches the object; it must draw nothing.
    rip.PUTC('x');
    rip.DISABLE();
    EXPECT_EQ(video_mode(), 3);
    pc::set_graphics_available(true);
  }
}

TEST_F(RipStartup, ShortFontFileLeavesTheRestBlank) {
  std::filesystem::current_path(dir);
  std::ofstream(dir / "ZYNRIP.FNT", std::ios::binary) << std::string(89, 'h') << std::string(8, '\xff');
  RIPEMULATORCLASS rip;
  rip.ENABLE();
  EXPECT_EQ(rip.FONTDATA[0], 0xFF);
  EXPECT_EQ(rip.FONTDATA[7], 0xFF);
  EXPECT_EQ(rip.FONTDATA[8], 0);
  EXPECT_EQ(rip.FONTDATA[RIPEMULATORCLASS::FONT_BYTES - 1], 0);
  rip.DISABLE();
}

TEST_F(RipStartup, EnableSetsUpTheScreenAndDisableReturnsToText) {
  RIPEMULATORCLASS rip;
  EXPECT_EQ(rip.NONANSIPARSING, 1);
  rip.ENABLE();
  EXPECT_EQ(video_mode(), 0x10);
  EXPECT_EQ(rip.TEXTCOLUMNS, 80);
  EXPECT_EQ(rip.TEXTROWS, 43);
  EXPECT_EQ(rip.GRAPHRIGHT, 639);
  EXPECT_EQ(rip.GRAPHBOTTOM, 349);
  EXPECT_EQ(rip.CURCOLOR, 7);
  EXPECT_EQ(rip.CURFILLCOLOR, 15);
  EXPECT_EQ(rip.CURSORSHOWN, 1);
  EXPECT_EQ(rip.SAVEDPALETTE.size, 16);
  ASSERT_NE(rip.ICONPATH, nullptr);
  const std::string icons = rip.ICONPATH;
  EXPECT_EQ(icons.substr(1, 2), ":\\");
  EXPECT_EQ(icons.substr(icons.size() - 7), "\\ICONS\\");
  EXPECT_EQ(icons.find("\\\\ICONS"), std::string::npos);
  rip.DISABLE();
  EXPECT_EQ(video_mode(), 3);
  EXPECT_EQ(rip.COMMANDBUFFER, nullptr);
  EXPECT_EQ(rip.FONTDATA, nullptr);
}

class FullRipDoor : public RipStartup {
 protected:
  int start(const char* type) {
    std::ofstream(dir / "door.cfg") << "GAP\n.\nB\nS\n0\n0\n" << type << "\n";
    args = {"QUELLIX", (dir / "door.cfg").string(), "LOCAL"};
    for (auto& a : args) argv.push_back(a.data());
    m.type_text("x\r");
    return exit_status_of([this] { KZINITIALIZE(static_cast<int>(argv.size()), argv.data()); });
  }
  std::vector<std::string> args;
  std::vector<char*> argv;
};

TEST_F(FullRipDoor, LocalSessionRendersRipAndTheExitProcedureReturnsToText) {
  ASSERT_EQ(start("FULLRIP"), -1);
  ASSERT_NE(TERMINAL, nullptr);
  EXPECT_EQ(TERMINAL->TERMINALTYPE(), 2);
  EXPECT_EQ(video_mode(), 0x10);
  auto* rip = static_cast<RIPEMULATORCLASS*>(TERMINAL);
  KZPUTS("\n!|c0E|L00001122\n");
  EXPECT_EQ(rip->CURCOLOR, 14);
  EXPECT_EQ(pc::ega_screen().pixels[74 * 640 + 37], 14);
  EXPECT_EQ(exit_status_of([] { dos_exit(0); }), 0);
  EXPECT_EQ(video_mode(), 3);
  EXPECT_EQ(peekb(0xB800, 0), ' ');
}

TEST_F(FullRipDoor, RipKeepsTheAnsiEmulatorLocally) {
  ASSERT_EQ(start("RIP"), -1);
  EXPECT_EQ(TERMINAL->TERMINALTYPE(), 1);
  EXPECT_EQ(video_mode(), 3);
}

TEST_F(FullRipDoor, GraphicsFailureEndsTheDoorWithOne) {
  pc::set_graphics_available(false);
  m.streams.output.clear();
  EXPECT_EQ(start("FULLRIP"), 1);
  EXPECT_NE(m.streams.output.find("Unable to initialize graphics mode!\n"), std::string::npos);
  EXPECT_EQ(video_mode(), 3);
}

}  // namespace
