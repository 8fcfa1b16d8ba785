// DOOR32.SYS: file contents in, caller globals and the handed-over line out.
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/uart.h"
#include "tests/door_kit/drop_file_fixture.h"

namespace {

using drop_file_testing::CallerGlobals;
using drop_file_testing::dos_lines;

struct Door32Globals {
  CallerGlobals caller;
  std::int16_t comm_type = 0;
  std::int32_t handle = -1;

  static Door32Globals current() { return {CallerGlobals::current(), KZDOOR32COMMTYPE, KZDOOR32HANDLE}; }
  friend bool operator==(const Door32Globals&, const Door32Globals&) = default;
  friend void PrintTo(const Door32Globals& g, std::ostream* os) {
    PrintTo(g.caller, os);
    *os << " comm type " << g.comm_type << ", handle " << g.handle;
  }
};

const std::vector<std::string> DOOR32_SYS = {
    "2", "7", "0", "Mystic BBS v1.12 A47", "42", "John Smith", "Johnny", "50", "45", "1", "3"};

Door32Globals telnet_caller() {
  Door32Globals g;
  g.comm_type = 2;
  g.handle = 7;
  g.caller.serial_port = 1;
  g.caller.baud_rate = 38400;
  g.caller.username = "John Smith";
  g.caller.alias = "Johnny";
  g.caller.security_level = 50;
  g.caller.minutes_left = 45;
  g.caller.ansi_color = 1;
  g.caller.node = 3;
  return g;
}

class Door32Test : public drop_file_testing::DropFileTest {};

TEST_F(Door32Test, LinesIntoGlobals) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> lines;
    void (*expect)(Door32Globals&);
  } cases[] = {
      {"telnet at speed 0 gets the nominal speed", {}, nullptr},
      {"telnet with a speed keeps it", {{3, "115200"}}, [](Door32Globals& g) { g.caller.baud_rate = 115200; }},
      {"serial at its speed", {{1, "1"}, {2, "12"}, {3, "57600"}},
       [](Door32Globals& g) { g.comm_type = 1, g.handle = 12, g.caller.baud_rate = 57600; }},
      {"serial at speed 0 is still remote", {{1, "1"}}, [](Door32Globals& g) { g.comm_type = 1; }},
      {"local: no port and no speed, whatever the file says", {{1, "0"}, {2, "0"}, {3, "19200"}},
       [](Door32Globals& g) { g.comm_type = 0, g.handle = 0, g.caller.serial_port = 0, g.caller.baud_rate = 0; }},
      {"an unknown comm type is a local session", {{1, "3"}},
       [](Door32Globals& g) { g.comm_type = 3, g.caller.serial_port = 0, g.caller.baud_rate = 0; }},
      {"a comm type that is not a number is local", {{1, "telnet"}},
       [](Door32Globals& g) { g.comm_type = 0, g.caller.serial_port = 0, g.caller.baud_rate = 0; }},
      {"ASCII caller", {{10, "0"}}, [](Door32Globals& g) { g.caller.ansi_color = 0; }},
      {"AVATAR caller gets ANSI", {{10, "2"}}, nullptr},
      {"RIP caller gets ANSI", {{10, "3"}}, nullptr},
      {"MAXGRAPHICS caller gets ANSI", {{10, "4"}}, nullptr},
      {"an emulation beyond the list is ASCII", {{10, "5"}}, [](Door32Globals& g) { g.caller.ansi_color = 0; }},
      {"a large handle keeps 32 bits", {{2, "1048576"}}, [](Door32Globals& g) { g.handle = 1048576; }},
      {"spaces around values are trimmed", {{1, " 2 "}, {6, "  John Smith  "}, {7, "Johnny   "}}, nullptr},
      {"values are cut to 80 characters", {{7, std::string(90, 'J')}},
       [](Door32Globals& g) { g.caller.alias = std::string(80, 'J'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    std::vector<std::string> lines = DOOR32_SYS;
    for (const auto& [number, text] : c.lines) lines.at(number - 1) = text;
    write_file("door32.sys", dos_lines(lines));
    ASSERT_EQ(run(READ_DOOR32_SYS), -1) << output();
    Door32Globals expected = telnet_caller();
    if (c.expect) c.expect(expected);
    EXPECT_EQ(Door32Globals::current(), expected);
    EXPECT_EQ(output(), "");
  }
}

// The kit hands a remote line to the PC, which plugs it into COM1 when the
// door opens the port; what speaks on it follows the comm type.
TEST_F(Door32Test, RemoteLineHandedToThePc) {
  const struct {
    const char* comm_type;
    int port;
    HandedOverKind kind;
  } cases[] = {{"2", 1, HandedOverKind::telnet}, {"1", 1, HandedOverKind::serial}, {"0", 0, HandedOverKind::serial}};
  for (const auto& [comm_type, port, kind] : cases) {
    SCOPED_TRACE(comm_type);
    reset();
    std::vector<std::string> lines = DOOR32_SYS;
    lines[0] = comm_type;
    write_file("door32.sys", dos_lines(lines));
    ASSERT_EQ(run(READ_DOOR32_SYS), -1) << output();
    const auto& handed = pc::machine().run.handed_over_line;
    EXPECT_EQ(handed.port, port);
    if (port != 0) {
      EXPECT_EQ(handed.handle, 7);
      EXPECT_EQ(handed.kind, kind);
    }
  }
}

TEST_F(Door32Test, ReadsElevenLinesAndFailsLikeTheOtherReaders) {
  write_file("door32.sys", dos_lines(DOOR32_SYS) + "\x01 more than the board wrote \xff\r\n");
  EXPECT_EQ(run(READ_DOOR32_SYS), -1) << output();
  EXPECT_EQ(output(), "");

  reset();
  write_file("door32.sys", dos_lines({DOOR32_SYS.begin(), DOOR32_SYS.end() - 1}));
  EXPECT_EQ(run(READ_DOOR32_SYS), 1);
  EXPECT_EQ(output(), "\xfe Error reading file: " + dos_path("DOOR32.SYS") + "!\n\a\a");

  reset();
  std::filesystem::remove(folder_ / "door32.sys");
  EXPECT_EQ(run(READ_DOOR32_SYS), 1);
  EXPECT_EQ(output(), "\xfe ERROR: " + dos_path("DOOR32.SYS") + " not found!\a\a\n");

  reset();
  std::filesystem::create_directory(folder_ / "door32.sys");
  EXPECT_EQ(run(READ_DOOR32_SYS), 1);
  EXPECT_EQ(output(), "\xfe ERROR opening file: " + dos_path("DOOR32.SYS") + "!\a\a\n");
}

// Board type DOOR32 on line 1, in any case, reaches the reader through the
// configuration file.
TEST_F(Door32Test, SelectedByTheBoardType) {
  write_file("door32.sys", dos_lines(DOOR32_SYS));
  const std::string config = (folder_ / "door.cfg").string();
  for (const char* keyword : {"DOOR32", "  door32 "}) {
    SCOPED_TRACE(keyword);
    reset();
    std::ofstream(config, std::ios::binary | std::ios::trunc)
        << keyword << "\r\n" << folder_.string() << "\r\nThe Board\r\nThe Sysop\r\n0\r\n0\r\nANSI\r\n";
    std::string program = "QUELLIX", argument = config;
    char* argv[] = {program.data(), argument.data(), nullptr};
    KZ_ARGC = 2;
    KZ_ARGV = argv;
    ASSERT_EQ(run(READ_CONFIG_FILE), -1) << output();
    EXPECT_EQ(Door32Globals::current(), telnet_caller());
  }
}

// Drop files lie about the line: "local" (DOOR.SYS COM0:, DOOR32.SYS comm
// type 0) while the board hands the caller over on a line wired to COM1.
// The wired line wins: a remote session at the locked speed, else 38400.
TEST_F(Door32Test, ALocalDropFileOnAWiredCom1IsARemoteSession) {
  std::vector<std::string> door_sys(52, "");
  door_sys[0] = "COM0:";
  door_sys[1] = "0";
  door_sys[9] = "Jane Caller";
  write_file("door.sys", dos_lines(door_sys));
  std::vector<std::string> local_door32 = DOOR32_SYS;
  local_door32[0] = local_door32[1] = "0";
  write_file("door32.sys", dos_lines(local_door32));
  const std::string config = (folder_ / "door.cfg").string();
  const struct {
    const char* name;
    const char* board_type;
    const char* locked_speed;
    bool wired;
    bool local_logon;
    std::int16_t port;
    std::int32_t baud;
  } cases[] = {
      {"DOOR.SYS COM0: on a wired COM1", "GAP", "0", true, false, 1, 38400},
      {"at the locked speed", "GAP", "19200", true, false, 1, 19200},
      {"DOOR32.SYS comm type 0", "DOOR32", "0", true, false, 1, 38400},
      {"nothing wired: local", "GAP", "0", false, false, 0, 0},
      {"a local logon stays local", "GAP", "0", true, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    pc::ScriptedLine line;
    if (c.wired) pc::attach_com_port(1, &line);
    std::ofstream(config, std::ios::binary | std::ios::trunc) << c.board_type << "\r\n" << folder_.string()
                                                              << "\r\nThe Board\r\nThe Sysop\r\n" << c.locked_speed
                                                              << "\r\n0\r\nANSI\r\n";
    std::string program = "QUELLIX", argument = config, local = "LOCAL";
    char* argv[] = {program.data(), argument.data(), local.data(), nullptr};
    KZ_ARGC = c.local_logon ? 3 : 2;
    KZ_ARGV = argv;
    machine_.type_text("Sam\r");
    ASSERT_EQ(run(READ_CONFIG_FILE), -1) << output();
    EXPECT_EQ(KZSERIALPORT, c.port);
    EXPECT_EQ(KZBAUDRATE, c.baud);
    pc::attach_com_port(1, nullptr);
  }
}

}  // namespace
