// The PC model: program exit and exit procedures, the tick word, DOS file
// names and text mode, the BIOS services, the interrupt controllers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/support/fake_machine.h"

using testing_support::exit_status_of;
using testing_support::FakeMachine;

namespace {

int g_runs_a = 0, g_runs_b = 0;
void procedure_a() { ++g_runs_a; }
void procedure_b() {
  ++g_runs_b;
  dos_exit(9);  // an exit from inside an exit procedure
}

int entry_returning_328(int, char**) {
  dos_atexit(procedure_a);
  return 328;
}

TEST(ProgramExit, EveryProcedureRunsOnceAndStatusIsLowByte) {
  FakeMachine m;
  g_runs_a = g_runs_b = 0;
  EXPECT_EQ(run_program(entry_returning_328, 0, nullptr), 328 & 0xFF);
  EXPECT_EQ(g_runs_a, 1);

  m.reset();
  g_runs_a = g_runs_b = 0;
  dos_atexit(procedure_a);
  dos_atexit(procedure_b);
  EXPECT_EQ(exit_status_of([] { dos_exit(3); }), 9);
  EXPECT_EQ(g_runs_a, 1);
  EXPECT_EQ(g_runs_b, 1);
  // Nothing is left to run a second time.
  EXPECT_EQ(exit_status_of([] { dos_exit(4); }), 4);
  EXPECT_EQ(g_runs_a, 1);
  EXPECT_EQ(g_runs_b, 1);
}

TEST(Timer, TickWordCountsEighteenPointTwoPerSecond) {
  FakeMachine m;
  std::uint16_t start = peek(0x40, 0x6C);
  delay(10'000);
  std::uint16_t end = peek(0x40, 0x6C);
  EXPECT_EQ(static_cast<std::uint16_t>(end - start), 182);
  EXPECT_EQ(biostime_ticks(), 182u);
}

TEST(Timer, DelayServesTheMachineWhileItWaits) {
  FakeMachine m;
  int polls = 0;
  pc::add_poller([&] { ++polls; });
  delay(100);
  EXPECT_GE(polls, 10);
  EXPECT_EQ(m.clock.now_us, 1'000'000u + 100'000u);
}

class DosNames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("quellix-dos-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "node1");
    std::ofstream(dir / "node1" / "door.sys", std::ios::binary) << "line one\r\nline two\nlast\x1a junk";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  std::filesystem::path dir;
  FakeMachine m;
};

TEST_F(DosNames, UpperCaseDosPathFindsLowerCaseFiles) {
  std::string dos = "C:" + upper(dir.string()) + "\\NODE1\\DOOR.SYS";
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(dos_host_path(dos.c_str()), (dir / "node1" / "door.sys").string());
  EXPECT_EQ(dos_access(dos.c_str(), 0), 0);
  EXPECT_EQ(dos_access((dos + "X").c_str(), 0), -1);
}

TEST_F(DosNames, TextModeJoinsCrLfAndStopsAtCtrlZ) {
  std::string name = (dir / "NODE1" / "Door.Sys").string();
  DOSFILE* f = dos_fopen(name.c_str(), "rt");
  ASSERT_NE(f, nullptr);
  char line[64];
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "line one\n");
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "line two\n");
  ASSERT_NE(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "last");
  EXPECT_EQ(dos_fgets(line, sizeof line, f), nullptr);
  EXPECT_TRUE(dos_feof(f));
  dos_fclose(f);

  f = dos_fopen(name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char raw[64] = {};
  EXPECT_EQ(dos_fread(raw, 1, sizeof raw, f), 29u);
  EXPECT_EQ(raw[8], '\r');
  EXPECT_EQ(raw[23], '\x1a');
  dos_fclose(f);
}

TEST_F(DosNames, CurrentDirectoryRoundTrips) {
  char cwd[256];
  ASSERT_EQ(dos_getcurdir(cwd, sizeof cwd), 0);
  std::string before = cwd;
  std::string target = "\\" + dir.string().substr(1);
  ASSERT_EQ(dos_chdir(target.c_str()), 0);
  ASSERT_EQ(dos_chdir("NODE1"), 0);
  EXPECT_EQ(std::filesystem::current_path(), dir / "node1");
  ASSERT_EQ(dos_chdir(("\\" + before).c_str()), 0);
  ASSERT_EQ(dos_getcurdir(cwd, sizeof cwd), 0);
  EXPECT_EQ(before, cwd);
  EXPECT_EQ(dos_getcurdir(cwd, 2), -1);
}

struct AdapterCase {
  const char* adapter;
  int initial_mode;
  int mode_after_get;
  bool ega_answers;
};

TEST(VideoService, AdaptersAnswerLikeTheirHardware) {
  const AdapterCase cases[] = {
      {"vga", -1, 3, true}, {"ega", -1, 3, true}, {"cga", -1, 3, false}, {"mda", -1, 7, false}, {"vga", 1, 1, true},
  };
  for (const auto& c : cases) {
    FakeMachine m(c.adapter);
    m.wiring.initial_video_mode = c.initial_mode;
    m.reset();
    REGS r{};
    r.h.ah = 0x0F;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.h.al, c.mode_after_get) << c.adapter;
    r = REGS{};
    r.h.ah = 0x12;
    r.h.bl = 0x10;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.h.bl != 0x10, c.ega_answers) << c.adapter;
  }
}

TEST(VideoService, CursorPositionAndShapeRoundTrip) {
  FakeMachine m;
  REGS r{};
  r.h.ah = 0x02;
  r.h.dh = 11;
  r.h.dl = 39;
  int86(0x10, &r, &r);
  r = REGS{};
  r.h.ah = 0x01;
  r.h.ch = 0x20;
  r.h.cl = 0x00;
  int86(0x10, &r, &r);
  r = REGS{};
  r.h.ah = 0x03;
  int86(0x10, &r, &r);
  EXPECT_EQ(r.h.dh, 11);
  EXPECT_EQ(r.h.dl, 39);
  EXPECT_EQ(r.h.ch, 0x20);
  EXPECT_EQ(r.h.cl, 0x00);
}

TEST(KeyboardService, PeekKeepsTheKeyReadTakesIt) {
  FakeMachine m;
  REGS r{};
  r.h.ah = 0x01;
  int86(0x16, &r, &r);
  EXPECT_TRUE(r.x.flags & FLAG_ZERO);
  pc::bios_keyboard_push(0x2000);
  for (int i = 0; i < 2; ++i) {
    r = REGS{};
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    EXPECT_FALSE(r.x.flags & FLAG_ZERO);
    EXPECT_EQ(r.x.ax, 0x2000);
  }
  r = REGS{};
  r.h.ah = 0x00;
  int86(0x16, &r, &r);
  EXPECT_EQ(r.x.ax, 0x2000);
  EXPECT_FALSE(pc::bios_keyboard_waiting());
}

int g_irq_calls = 0;
void irq_handler() {
  ++g_irq_calls;
  pc::set_irq_line(10, false);
  outportb(0xA0, 0x20);
  outportb(0x20, 0x20);
}

TEST(InterruptControllers, LineRunsOnlyWhenUnmaskedAndFlagSet) {
  FakeMachine m;
  g_irq_calls = 0;
  far_address old = getvect(0x72);
  setvect(0x72, irq_handler);
  pc::set_irq_line(10, true);
  platform_service();
  EXPECT_EQ(g_irq_calls, 0);  // masked at the slave controller
  disable();
  outportb(0xA1, inportb(0xA1) & ~0x04);
  platform_service();
  EXPECT_EQ(g_irq_calls, 0);  // interrupt flag clear
  enable();
  EXPECT_EQ(g_irq_calls, 1);
  platform_service();
  EXPECT_EQ(g_irq_calls, 1);
  setvect(0x72, old);
  EXPECT_EQ(getvect(0x72), old);
}

TEST(MultitaskerStandIns, SetDateProbeAndVersion) {
  FakeMachine m;
  REGS r{};
  r.x.ax = 0x2B01;
  r.x.cx = 0x4445;
  r.x.dx = 0x5351;
  int86(0x21, &r, &r);
  EXPECT_EQ(r.h.al, 0xFF);
  m.settings.desqview_version = 0x0208;
  m.reset();
  r = REGS{};
  r.x.ax = 0x2B01;
  r.x.cx = 0x4445;
  r.x.dx = 0x5351;
  int86(0x21, &r, &r);
  EXPECT_NE(r.h.al, 0xFF);
}

}  // namespace
