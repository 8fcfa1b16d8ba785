// The six text drop files: file contents in, caller globals out.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "tests/door_kit/drop_file_fixture.h"

namespace {

using drop_file_testing::CallerGlobals;
using drop_file_testing::dos_lines;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// One case: lines of the base file replaced (1-based), and how the expected
// globals differ from those of the base file.
struct LineCase {
  const char* name;
  std::vector<std::pair<int, std::string>> lines;
  void (*expect)(CallerGlobals&);
};

class TextDropFileTest : public drop_file_testing::DropFileTest {
 protected:
  void check_cases(void (*reader)(), const char* file_name, const std::vector<std::string>& base,
                   const CallerGlobals& base_expected, const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
      SCOPED_TRACE(c.name);
      reset();
      std::vector<std::string> lines = base;
      for (const auto& [number, text] : c.lines) lines.at(number - 1) = text;
      write_file(lower(file_name), dos_lines(lines));
      ASSERT_EQ(run(reader), -1) << output();
      CallerGlobals expected = base_expected;
      if (c.expect) c.expect(expected);
      EXPECT_EQ(CallerGlobals::current(), expected);
      EXPECT_EQ(output(), "");
    }
  }
};

// ---- DOOR.SYS ---------------------------------------------------------------

const std::vector<std::string> DOOR_SYS = {
    "COM2:", "14400", "8", "3", "19200", "Y", "Y", "Y", "Y", "JOHN SMITH", "SPRINGFIELD, IL",
    "217 555-0143", "217 555-0199", "SECRET", "110", "42", "03/14/94", "7560", "126", "GR", "23", "N",
    "1,2,3", "1", "12/31/99", "17", "Z", "3", "12", "0", "9999", "06/26/58", "C:\\GAP\\MAIN",
    "C:\\GAP\\GEN", "MIKE", "JOHNNY", "00:05", "Y", "N", "Y", "7", "0", "03/01/94", "14:32", "07:30",
    "6", "0", "120", "340", "A good caller", "4", "27"};

CallerGlobals door_sys_globals() {
  CallerGlobals g;
  g.serial_port = 2;
  g.baud_rate = 14400;
  g.node = 3;
  g.username = "JOHN SMITH";
  g.city_state = "SPRINGFIELD, IL";
  g.phone_number = "217 555-0143";
  g.security_level = 110;
  g.minutes_left = 126;
  g.ansi_color = 1;
  g.alias = "JOHNNY";
  return g;
}

TEST_F(TextDropFileTest, DoorSys) {
  const std::string long_name(255, 'A');
  check_cases(READ_DOOR_SYS, "DOOR.SYS", DOOR_SYS, door_sys_globals(),
              {
                  {"full file", {}, nullptr},
                  {"COM0: is local whatever the speed", {{1, "COM0:"}},
                   [](CallerGlobals& g) { g.serial_port = 0, g.baud_rate = 0; }},
                  {"COM4: without colon", {{1, "COM4"}}, [](CallerGlobals& g) { g.serial_port = 4; }},
                  {"port beyond COM4 is stored, the port stays closed", {{1, "COM9:"}},
                   [](CallerGlobals& g) { g.serial_port = 9; }},
                  {"whole-line port number is not a COM name", {{1, "2"}},
                   [](CallerGlobals& g) { g.serial_port = 0, g.baud_rate = 0; }},
                  {"NG is no ANSI", {{20, "NG"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"gr in lower case is no ANSI", {{20, "gr"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"7E caller is no ANSI", {{20, "7E"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"spaces around values are trimmed",
                   {{10, "   JOHN SMITH    "}, {15, "  110 "}, {36, "JOHNNY   "}}, nullptr},
                  {"non-numeric numbers give 0", {{4, "one"}, {15, "high"}, {19, ""}},
                   [](CallerGlobals& g) { g.node = 0, g.security_level = 0, g.minutes_left = 0; }},
                  {"numbers keep their low 16 bits", {{15, "70000"}, {19, "65636"}, {4, "-2"}},
                   [](CallerGlobals& g) { g.security_level = 4464, g.minutes_left = 100, g.node = -2; }},
                  {"speed keeps 32 bits and stops at text", {{2, "115200 BPS"}},
                   [](CallerGlobals& g) { g.baud_rate = 115200; }},
                  {"values are cut to 80 characters", {{10, std::string(100, 'N')}},
                   [](CallerGlobals& g) { g.username = std::string(80, 'N'); }},
                  // A line beyond the 255-character line buffer goes on as the
                  // next line, so the following values move down one line.
                  {"a line over 255 characters continues as the next line",
                   {{10, long_name + "BBB"}},
                   [](CallerGlobals& g) {
                     g.username = std::string(80, 'A');
                     g.city_state = "BBB";
                     g.phone_number = "SPRINGFIELD, IL";
                     g.security_level = 0;  // "SECRET"
                     g.minutes_left = 7560;
                     g.ansi_color = 0;  // "126"
                     g.alias = "MIKE";
                   }},
              });
}

// Boards write CR LF or bare LF, many add a Ctrl-Z after the last line, and
// a file may stop right after the last value the door reads.
TEST_F(TextDropFileTest, LineEndsAndCtrlZ) {
  const std::vector<std::string> first36(DOOR_SYS.begin(), DOOR_SYS.begin() + 36);
  std::string unterminated = dos_lines(first36);
  unterminated.resize(unterminated.size() - 2);
  const std::vector<std::pair<const char*, std::string>> files = {
      {"CR LF", dos_lines(DOOR_SYS)},
      {"LF", dos_lines(DOOR_SYS, "\n")},
      {"CR LF and Ctrl-Z", dos_lines(DOOR_SYS) + "\x1a"},
      {"36 lines, the last without line end", unterminated},
      {"36 lines, Ctrl-Z right after the alias", unterminated + "\x1a"},
      {"36 lines, CR LF and Ctrl-Z", dos_lines(first36) + "\x1a"},
  };
  for (const auto& [name, contents] : files) {
    SCOPED_TRACE(name);
    reset();
    write_file("door.sys", contents);
    ASSERT_EQ(run(READ_DOOR_SYS), -1) << output();
    EXPECT_EQ(CallerGlobals::current(), door_sys_globals());
  }
}

TEST_F(TextDropFileTest, FoundWhateverTheCaseOfItsName) {
  for (const char* name : {"door.sys", "DOOR.SYS", "Door.Sys"}) {
    SCOPED_TRACE(name);
    reset();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    write_file(name, dos_lines(DOOR_SYS));
    ASSERT_EQ(run(READ_DOOR_SYS), -1) << output();
    EXPECT_EQ(KZUSERNAME, std::string("JOHN SMITH"));
  }
}

// ---- DORINFO1.DEF -------------------------------------------------------------

const std::vector<std::string> DORINFO1_DEF = {
    "THE MIDNIGHT BOARD", "MIKE", "JONES", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH",
    "SPRINGFIELD, IL", "1", "50", "45", "-1"};

TEST_F(TextDropFileTest, Dorinfo1Def) {
  CallerGlobals base;
  base.serial_port = 1;
  base.baud_rate = 2400;
  base.username = base.alias = "JOHN SMITH";
  base.city_state = "SPRINGFIELD, IL";
  base.ansi_color = 1;
  base.security_level = 50;
  base.minutes_left = 45;
  check_cases(READ_DORINFO1_DEF, "DORINFO1.DEF", DORINFO1_DEF, base,
              {
                  {"full file, JOHN + SMITH", {}, nullptr},
                  {"speed text after the number", {{5, "9600 BAUD,N,8,1"}},
                   [](CallerGlobals& g) { g.baud_rate = 9600; }},
                  {"COM0 and 0 BAUD are local", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}},
                   [](CallerGlobals& g) { g.serial_port = 0, g.baud_rate = 0; }},
                  {"graphics 0 is no ANSI", {{10, "0"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"graphics 2 is no ANSI", {{10, "2"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"name parts are trimmed before joining", {{7, " JOHN  "}, {8, "  SMITH "}}, nullptr},
                  {"joined name is cut to 80 characters", {{7, std::string(50, 'J')}, {8, std::string(50, 'S')}},
                   [](CallerGlobals& g) { g.username = g.alias = std::string(50, 'J') + " " + std::string(29, 'S'); }},
                  // "C" is too short to hold a number after "COM"; the digit an
                  // earlier line left further on in the line buffer is not one.
                  {"port line shorter than COM", {{3, "XXX2"}, {4, "C"}},
                   [](CallerGlobals& g) { g.serial_port = 0; }},
              });
}

// ---- CALLINFO.BBS -------------------------------------------------------------

const std::vector<std::string> CALLINFO_BBS = {
    "JOHN SMITH", "3", "SPRINGFIELD, IL", "50", "45", "COLOR", "SECRET", "17", "12", "14:22",
    "14:22 03/14/94", "ABCDEFGHIJKLMNOYZ", "0", "100", "0", "1000", "217-555-0143", "03/14/94 14:22",
    "EXPERT", "Zmodem", "03/01/94", "42", "23", "808", "3", "12", "8", "REMOTE", "COM2", "06/26/58",
    "38400", "FALSE", "MNP/ARQ Connection", "03/14/94 14:28", "2", "0"};

TEST_F(TextDropFileTest, CallinfoBbs) {
  CallerGlobals base;
  base.username = base.alias = "JOHN SMITH";
  base.baud_rate = 9600;
  base.city_state = "SPRINGFIELD, IL";
  base.security_level = 50;
  base.minutes_left = 45;
  base.ansi_color = 1;
  base.phone_number = "217-555-0143";
  base.serial_port = 2;
  base.error_correcting = 1;
  base.node = 2;
  auto speed = [](const char* code) { return std::vector<std::pair<int, std::string>>{{2, code}}; };
  check_cases(READ_CALLINFO_BBS, "CALLINFO.BBS", CALLINFO_BBS, base,
              {
                  {"full file, code 3", {}, nullptr},
                  {"code 0", speed("0"), [](CallerGlobals& g) { g.baud_rate = 2400; }},
                  {"code 1", speed("1"), [](CallerGlobals& g) { g.baud_rate = 300; }},
                  {"code 2", speed("2"), [](CallerGlobals& g) { g.baud_rate = 1200; }},
                  {"code 4", speed("4"), [](CallerGlobals& g) { g.baud_rate = 19200; }},
                  {"code 5 is local", speed("5"), [](CallerGlobals& g) { g.baud_rate = 0; }},
                  {"code 7 leaves the speed, a local session", speed("7"), [](CallerGlobals& g) { g.baud_rate = 0; }},
                  {"code -1 is 65535, no code", speed("-1"), [](CallerGlobals& g) { g.baud_rate = 0; }},
                  {"code 65540 keeps its low 16 bits, 4", speed("65540"), [](CallerGlobals& g) { g.baud_rate = 19200; }},
                  {"a speed instead of a code", speed("9600"), [](CallerGlobals& g) { g.baud_rate = 0; }},
                  {"MONO is no ANSI", {{6, "MONO"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"Normal Connection is not error-correcting", {{33, "Normal Connection"}},
                   [](CallerGlobals& g) { g.error_correcting = 0; }},
                  {"COM0", {{29, "COM0"}}, [](CallerGlobals& g) { g.serial_port = 0; }},
              });
}

// ---- SFDOORS.DAT --------------------------------------------------------------

const std::vector<std::string> SFDOORS_DAT = {
    "17", "JOHN SMITH", "SECRET", "JOHN", "14400", "2", "45", "51720", "C:\\SPITFIRE", "TRUE", "50",
    "3", "12", "60", "51600", "0", "FALSE", "FALSE", "FALSE", "38400", "TRUE", "1", "2", "3", "20",
    "0", "1048576", "0", "120", "340", "(217) 555-0143", "SPRINGFIELD, IL"};

TEST_F(TextDropFileTest, SfdoorsDat) {
  CallerGlobals base;
  base.username = base.alias = "JOHN SMITH";
  base.baud_rate = 14400;
  base.serial_port = 2;
  base.minutes_left = 45;
  base.ansi_color = 1;
  base.security_level = 50;
  base.error_correcting = 1;
  base.node = 3;
  check_cases(READ_SFDOORS_DAT, "SFDOORS.DAT", SFDOORS_DAT, base,
              {
                  {"full file", {}, nullptr},
                  {"whole-line port: COM2 gives 0", {{6, "COM2"}}, [](CallerGlobals& g) { g.serial_port = 0; }},
                  {"local call", {{5, "0"}, {6, "0"}}, [](CallerGlobals& g) { g.baud_rate = 0, g.serial_port = 0; }},
                  {"FALSE is no ANSI", {{10, "FALSE"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"true in lower case is no ANSI", {{10, "true"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"no error correction", {{21, "FALSE"}}, [](CallerGlobals& g) { g.error_correcting = 0; }},
                  {"trailing spaces on the name", {{2, "JOHN SMITH      "}}, nullptr},
              });
}

// ---- CHAIN.TXT ------------------------------------------------------------------

const std::vector<std::string> CHAIN_TXT = {
    "17", "JOHNNY", "John Smith", "", "35", "M", "100", "03/14/94", "80", "25", "50", "0", "0", "1",
    "1", "2700.000", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "940314.LOG", "14400", "2",
    "The Midnight Board", "Mike Jones", "51720", "120", "120", "3", "340", "12", "8N1", "38400", "0"};

TEST_F(TextDropFileTest, ChainTxt) {
  CallerGlobals base;
  base.alias = "JOHNNY";
  base.username = "John Smith";
  base.security_level = 50;
  base.ansi_color = 1;
  base.minutes_left = 45;
  base.baud_rate = 14400;
  base.serial_port = 2;
  auto seconds = [](const char* s) { return std::vector<std::pair<int, std::string>>{{16, s}}; };
  check_cases(READ_CHAIN_TXT, "CHAIN.TXT", CHAIN_TXT, base,
              {
                  {"full file, 2700.000 seconds", {}, nullptr},
                  {"3600 seconds", seconds("3600"), [](CallerGlobals& g) { g.minutes_left = 60; }},
                  {"3599 seconds", seconds("3599"), [](CallerGlobals& g) { g.minutes_left = 59; }},
                  {"3600.50 seconds", seconds("3600.50"), [](CallerGlobals& g) { g.minutes_left = 60; }},
                  {"36000 seconds wrap to -29536", seconds("36000"), [](CallerGlobals& g) { g.minutes_left = -492; }},
                  {"-119 seconds truncate toward zero", seconds("-119"), [](CallerGlobals& g) { g.minutes_left = -1; }},
                  {"KB for a local logon", {{20, "KB"}, {21, "0"}},
                   [](CallerGlobals& g) { g.baud_rate = 0, g.serial_port = 0; }},
                  {"whole-line port: COM2 gives 0", {{21, "COM2"}}, [](CallerGlobals& g) { g.serial_port = 0; }},
                  {"no ANSI", {{14, "0"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
              });
}

// ---- ZYNBBS.SYS -----------------------------------------------------------------

const std::vector<std::string> ZYNBBS_SYS = {
    "17", "JOHN SMITH", "SECRET", "50", "03/14/94", "Y", "45", "217-555-0143", "SPRINGFIELD, IL",
    "42", "3", "2", "14400", "38400", "8N1", "Y", "0", "23", "JOHNNY"};

TEST_F(TextDropFileTest, ZynbbsSys) {
  CallerGlobals base;
  base.username = "JOHN SMITH";
  base.security_level = 50;
  base.ansi_color = 1;
  base.minutes_left = 45;
  base.phone_number = "217-555-0143";
  base.node = 3;
  base.serial_port = 2;
  base.baud_rate = 14400;
  base.error_correcting = 1;
  base.alias = "JOHNNY";
  check_cases(READ_ZYNBBS_SYS, "ZYNBBS.SYS", ZYNBBS_SYS, base,
              {
                  {"full file", {}, nullptr},
                  {"whole-line port: COM2 gives 0", {{12, "COM2"}}, [](CallerGlobals& g) { g.serial_port = 0; }},
                  {"N is no ANSI", {{6, "N"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"y in lower case is no ANSI", {{6, "y"}}, [](CallerGlobals& g) { g.ansi_color = 0; }},
                  {"no error correction", {{16, "N"}}, [](CallerGlobals& g) { g.error_correcting = 0; }},
                  {"empty alias", {{19, ""}}, [](CallerGlobals& g) { g.alias = ""; }},
              });
}

// ---- what every reader shares --------------------------------------------------

struct Family {
  void (*reader)();
  const char* file_name;
  const std::vector<std::string>* lines;
  std::size_t lines_read;
};

const Family FAMILIES[] = {
    {READ_DOOR_SYS, "DOOR.SYS", &DOOR_SYS, 36},        {READ_DORINFO1_DEF, "DORINFO1.DEF", &DORINFO1_DEF, 12},
    {READ_CALLINFO_BBS, "CALLINFO.BBS", &CALLINFO_BBS, 35}, {READ_SFDOORS_DAT, "SFDOORS.DAT", &SFDOORS_DAT, 24},
    {READ_CHAIN_TXT, "CHAIN.TXT", &CHAIN_TXT, 21},     {READ_ZYNBBS_SYS, "ZYNBBS.SYS", &ZYNBBS_SYS, 19},
};

// Exactly the lines a reader uses must be there: one fewer ends the program,
// and nothing after them is looked at.
TEST_F(TextDropFileTest, ReadsExactlyItsLines) {
  for (const Family& family : FAMILIES) {
    SCOPED_TRACE(family.file_name);
    const std::vector<std::string> needed(family.lines->begin(), family.lines->begin() + family.lines_read);

    reset();
    write_file(lower(family.file_name), dos_lines(needed) + "\x01\x02 binary after the last line \xff\r\n");
    EXPECT_EQ(run(family.reader), -1) << output();
    EXPECT_EQ(output(), "");

    reset();
    write_file(lower(family.file_name), dos_lines({needed.begin(), needed.end() - 1}));
    EXPECT_EQ(run(family.reader), 1);
    EXPECT_EQ(output(), "\xfe Error reading file: " + dos_path(family.file_name) + "!\n\a\a");
  }
}

TEST_F(TextDropFileTest, MissingFile) {
  for (const Family& family : FAMILIES) {
    SCOPED_TRACE(family.file_name);
    reset();
    EXPECT_EQ(run(family.reader), 1);
    EXPECT_EQ(output(), "\xfe ERROR: " + dos_path(family.file_name) + " not found!\a\a\n");
  }
}

// A name that exists but cannot be opened as a file: a folder of that name.
TEST_F(TextDropFileTest, FileThatCannotBeOpened) {
  for (const Family& family : FAMILIES) {
    SCOPED_TRACE(family.file_name);
    reset();
    std::filesystem::create_directory(folder_ / lower(family.file_name));
    EXPECT_EQ(run(family.reader), 1);
    EXPECT_EQ(output(), "\xfe ERROR opening file: " + dos_path(family.file_name) + "!\a\a\n");
  }
}

// Values are stored as their lines are read, so a short file has already
// filled the globals of its earlier lines when the program ends.
TEST_F(TextDropFileTest, ShortFileKeepsEarlierValues) {
  write_file("door.sys", dos_lines({DOOR_SYS.begin(), DOOR_SYS.begin() + 12}));
  EXPECT_EQ(run(READ_DOOR_SYS), 1);
  CallerGlobals expected;
  expected.serial_port = 2;
  expected.baud_rate = 14400;
  expected.node = 3;
  expected.username = "JOHN SMITH";
  expected.city_state = "SPRINGFIELD, IL";
  expected.phone_number = "217 555-0143";
  EXPECT_EQ(CallerGlobals::current(), expected);
}

}  // namespace
