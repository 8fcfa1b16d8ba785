// BBSDEV.DRP: good files into the caller globals and the line handed over,
// bad files refused with the file and the line they fail on.
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "door_kit/bbsdev_drop_file.h"
#include "platform/machine.h"
#include "platform/uart.h"
#include "tests/door_kit/drop_file_fixture.h"

namespace {

using drop_file_testing::dos_lines;

// The fake clock reads 2026-08-29 12:00:00 UTC: the deadline is 8 hours on.
const std::vector<std::string> BBSDEV_DRP = {
    "1.0",        "socket",    "7",       "J\xc3\xb6rg \xc3\x9cnter", "u-4f21a9", "132",         "50",
    "Y",          "N",         "",        "2026-08-29T20:00:00Z",     "UTF-8",    "de-DE",       "ENiGMA 0.0.14",
    "Night Owl",  "Sam Sysop", "100",     "3",                        "Y"};

// What a read leaves behind, as one value that can be compared whole: the caller globals and the
// line handed over. The defaults take part in the expectations: socket_caller() leaves ansi at 1,
// handed_kind at serial and device empty, so changing a default here changes what the good files
// are checked against.
struct Read {
  std::string alias, username, user_key, board, sysop;
  std::int16_t rows = 0, columns = 0, ansi = 1, minutes_left = 0, security = 0, node = 0, port = 0;
  std::int32_t baud = 0;
  std::int64_t logoff = 0;
  int handed_port = 0;
  HandedOverKind handed_kind = HandedOverKind::serial;
  std::int32_t handle = -1;
  std::string device;

  static Read current() {
    const auto& handed = pc::machine().run.handed_over_line;
    return {KZALIAS,      KZUSERNAME,      KZUSERKEY,      KZBBSNAME,   KZSYSOPNAME,     KZCALLERROWS,
            KZCALLERCOLUMNS, KZANSICOLOR,  KZMINUTESLEFT, KZSECURITYLEVEL, KZNODE,      KZSERIALPORT,
            KZBAUDRATE,   KZLOGOFFTIME,    handed.port,    handed.kind, handed.handle,   handed.device};
  }
  // Compares member by member, so a member added to the struct joins the check by itself, but it
  // also needs its place in current() or it stays at its default there.
  friend bool operator==(const Read&, const Read&) = default;
  // GoogleTest finds this through argument-dependent lookup when an EXPECT_EQ on two Reads fails;
  // without it the mismatch would print as raw bytes.
  friend void PrintTo(const Read& r, std::ostream* os) {
    *os << "{alias '" << r.alias << "', name '" << r.username << "', key '" << r.user_key << "', board '" << r.board
        << "', sysop '" << r.sysop << "', " << r.columns << "x" << r.rows << ", ansi " << r.ansi << ", minutes "
        << r.minutes_left << ", security " << r.security << ", node " << r.node << ", COM" << r.port << " at "
        << r.baud << ", logoff " << r.logoff << ", handed COM" << r.handed_port << " kind "
        << static_cast<int>(r.handed_kind) << " handle " << r.handle << " device '" << r.device << "'}";
  }
};

Read socket_caller() {
  Read r;
  r.alias = r.username = "J\x94rg \x9anter";
  r.user_key = "u-4f21a9";
  r.board = "Night Owl";
  r.sysop = "Sam Sysop";
  r.rows = 50;
  r.columns = 132;
  r.minutes_left = 480;
  r.security = 100;
  r.node = 3;
  r.port = 1;
  r.baud = 38400;
  r.logoff = 1'788'004'800 + 8 * 3600;
  r.handed_port = 1;
  r.handle = 7;
  return r;
}

class BbsdevTest : public drop_file_testing::DropFileTest {
 protected:
  // The name on disk is in lower case while the expected messages say BBSDEV.DRP, so these tests
  // also rely on the reader finding the file whatever its case.
  void write(const std::vector<std::string>& lines, const char* end = "\r\n") {
    write_file("bbsdev.drp", dos_lines(lines, end));
  }
  // Gives a copy of the good file with some lines replaced, so BBSDEV_DRP stays intact for the
  // next case. Numbers count from 1, as in the error messages: {3, ""} empties lines[2]. A number
  // outside 1-19 throws from at(), 0 included, since it wraps to a huge index.
  static std::vector<std::string> with(std::vector<std::pair<int, std::string>> changes) {
    std::vector<std::string> lines = BBSDEV_DRP;
    for (auto& [number, text] : changes) lines.at(static_cast<std::size_t>(number - 1)) = std::move(text);
    return lines;
  }
};

// Cases state only how they differ from the socket caller. A deadline at 12:01:30 is 90 seconds
// on, or 1.5 minutes, and must round up to 2; 19:59:60 must land on 20:00:00, the deadline already
// expected. The case without a sysop's name expects an empty one because no configuration is read
// in this test.
TEST_F(BbsdevTest, GoodFilesIntoGlobalsAndTheLine) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> lines;
    // Null means the file must read exactly like the unchanged one. This is a plain function
    // pointer, so the lambdas in the table cannot capture anything.
    void (*expect)(Read&);
    const char* end = "\r\n";
  } cases[] = {
      {"a socket caller", {}, nullptr},
      {"LF alone ends lines too", {}, nullptr, "\n"},
      {"stdio", {{2, "stdio"}, {3, ""}},
       [](Read& r) { r.handed_kind = HandedOverKind::stdio, r.handle = -1; }},
      {"a serial device", {{2, "serial"}, {3, "/dev/ttyUSB0"}},
       [](Read& r) { r.handed_kind = HandedOverKind::device, r.handle = -1, r.device = "/dev/ttyUSB0"; }},
      {"local: no line, no speed", {{2, "local"}, {3, ""}},
       [](Read& r) { r.port = 0, r.baud = 0, r.handed_port = 0, r.handle = -1; }},
      {"no logoff time: no limit", {{11, ""}},
       [](Read& r) { r.logoff = KZNOLOGOFFTIME, r.minutes_left = 9999; }},
      {"a deadline 90 s on is two minutes", {{11, "2026-08-29T12:01:30Z"}},
       [](Read& r) { r.logoff = 1'788'004'890, r.minutes_left = 2; }},
      {"a fraction of a second is dropped", {{11, "2026-08-29T20:00:00.75Z"}}, nullptr},
      {"a leap second is the next minute's first", {{11, "2026-08-29T19:59:60Z"}}, nullptr},
      {"sysop", {{17, "sysop"}}, [](Read& r) { r.security = 255; }},
      {"cosysop", {{17, "cosysop"}}, [](Read& r) { r.security = 254; }},
      {"ANSI N", {{8, "N"}}, [](Read& r) { r.ansi = 0; }},
      {"node 0", {{18, "0"}}, [](Read& r) { r.node = 0; }},
      {"no sysop's name keeps the configuration's", {{16, ""}}, [](Read& r) { r.sysop = ""; }},
      {"a size beyond the kit's largest is its largest", {{6, "65535"}, {7, "1000"}},
       [](Read& r) { r.columns = 999, r.rows = 999; }},
      {"a character set's name in any case", {{12, "ibm437"}}, nullptr},
      {"what code page 437 cannot show, or shows on a control byte, is ?",
       {{4, "\xe2\x86\x90 \xe4\xb8\xad \xe2\x98\xba"}, {15, "Caf\xc3\xa9 \xe2\x95\x94"}},
       [](Read& r) { r.alias = r.username = "? ? ?", r.board = "Caf\x82 \xc9"; }},
      {"a name past 80 characters is cut", {{4, std::string(90, 'a')}},
       [](Read& r) { r.alias = r.username = std::string(80, 'a'); }},
      {"a uart at the COM2 address on its own line 3", {{2, "uart"}, {3, "2F8,3"}},
       [](Read& r) { r.port = 2, r.handed_port = 0, r.handle = -1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // COM2 is wired in every pass, though only the uart case uses it: a uart with no line on its
    // port is refused. The other cases must come out the same with it there.
    pc::ScriptedLine line;
    pc::attach_com_port(2, &line);
    write(with(c.lines), c.end);
    // -1 stands for a file that was accepted, 1 for one that was refused; on a failure the door's
    // own message is printed with it.
    ASSERT_EQ(run(READ_BBSDEV_DRP), -1) << output();
    Read expected = socket_caller();
    if (c.expect) c.expect(expected);
    EXPECT_EQ(Read::current(), expected);
    EXPECT_EQ(output(), "");
    // The scripted line ends with this pass, so the port must let go of it first.
    pc::attach_com_port(2, nullptr);
  }
}

// Read does not hold the interrupt number, so it is checked on its own here. COM1 normally uses 4,
// so 5 can only have come from the file. The address is also written with 0x and in lower case,
// unlike the bare 2F8 of the table above.
TEST_F(BbsdevTest, AUartKeepsTheInterruptLineItNames) {
  pc::ScriptedLine line;
  pc::attach_com_port(1, &line);
  write(with({{2, "uart"}, {3, "0x3f8,5"}}));
  ASSERT_EQ(run(READ_BBSDEV_DRP), -1) << output();
  EXPECT_EQ(KZSERIALPORT, 1);
  EXPECT_EQ(KZNONSTANDARDIRQ, 5);
  pc::attach_com_port(1, nullptr);
}

TEST_F(BbsdevTest, BadFilesAreStartUpErrorsNamingTheLine) {
  std::vector<std::string> twenty = BBSDEV_DRP;
  twenty.push_back("more");
  const struct {
    const char* name;
    std::string file;
    int line;
    const char* why;
  } cases[] = {
      {"a byte-order mark", "\xef\xbb\xbf" + dos_lines(BBSDEV_DRP), 1, "a byte-order mark"},
      {"18 lines", dos_lines({BBSDEV_DRP.begin(), BBSDEV_DRP.end() - 1}), 19, "the line is missing (19 are needed)"},
      {"the last line cut short", dos_lines(BBSDEV_DRP).substr(0, dos_lines(BBSDEV_DRP).size() - 2), 19,
       "the line has no end (the file is cut short)"},
      {"a bare CR", dos_lines(with({{4, "Jo\rhn"}})), 4, "a carriage return inside the line"},
      {"a control character", dos_lines(with({{15, "Night\x1b[2JOwl"}})), 15, "a control character"},
      {"invalid UTF-8", dos_lines(with({{4, "J\xf6rg"}})), 4, "not UTF-8"},
      {"an overlong encoding", dos_lines(with({{16, "\xc0\xaf"}})), 16, "not UTF-8"},
      {"a surrogate", dos_lines(with({{15, "\xed\xa0\x80"}})), 15, "not UTF-8"},
      {"version 2", dos_lines(with({{1, "2.0"}})), 1, "format version 2.0 is not one this door reads (1.x)"},
      {"a version without its minor", dos_lines(with({{1, "1"}})), 1, "the format version must read MAJOR.MINOR"},
      {"version 1.0 with a 20th line", dos_lines(twenty), 20, "a version 1.0 file has 19 lines"},
      {"an unknown comm type", dos_lines(with({{2, "modem"}})), 2, "unknown comm type \"modem\""},
      {"a comm type in upper case", dos_lines(with({{2, "SOCKET"}})), 2, "unknown comm type \"SOCKET\""},
      {"winserial", dos_lines(with({{2, "winserial"}, {3, "COM1"}})), 2,
       "winserial is a Windows handle, which this machine cannot serve"},
      {"local with a parameter", dos_lines(with({{2, "local"}})), 3, "local takes no parameter"},
      {"stdio with a parameter", dos_lines(with({{2, "stdio"}, {3, "0"}})), 3, "stdio takes no parameter"},
      {"socket without one", dos_lines(with({{3, ""}})), 3, "socket needs its parameter"},
      {"socket -1", dos_lines(with({{3, "-1"}})), 3, "socket takes a descriptor number"},
      {"serial with a relative path", dos_lines(with({{2, "serial"}, {3, "ttyS0"}})), 3,
       "serial takes a device's full path"},
      {"uart at no COM port's address", dos_lines(with({{2, "uart"}, {3, "3F0,4"}})), 3,
       "no COM port at that address (3F8, 2F8, 3E8 or 2E8)"},
      {"uart without its IRQ", dos_lines(with({{2, "uart"}, {3, "3F8"}})), 3, "uart takes ADDR,IRQ (3F8,4)"},
      {"fossil port 0", dos_lines(with({{2, "fossil"}, {3, "0"}})), 3, "fossil takes a port 1-4"},
      {"an empty alias", dos_lines(with({{4, ""}})), 4, "the alias is empty"},
      {"an empty user key", dos_lines(with({{5, ""}})), 5, "the user key is empty"},
      {"a user key past 80 bytes", dos_lines(with({{5, std::string(81, 'k')}})), 5,
       "the user key is longer than 80 bytes"},
      {"0 columns", dos_lines(with({{6, "0"}})), 6, "columns must be 1-65535"},
      {"65536 rows", dos_lines(with({{7, "65536"}})), 7, "rows must be 1-65535"},
      {"rows with a sign", dos_lines(with({{7, "+50"}})), 7, "rows must be 1-65535"},
      {"ANSI in lower case", dos_lines(with({{8, "y"}})), 8, "ANSI must be Y or N"},
      {"RIPscrip as a word", dos_lines(with({{9, "YES"}})), 9, "RIPscrip must be Y or N"},
      {"a logoff time with an offset", dos_lines(with({{11, "2026-08-29T21:00:00+01:00"}})), 11,
       "the logoff time must be UTC, ending in Z"},
      {"a logoff time in lower case z", dos_lines(with({{11, "2026-08-29T20:00:00z"}})), 11,
       "the logoff time must be UTC, ending in Z"},
      {"a logoff time without its seconds", dos_lines(with({{11, "2026-08-29T20:00Z"}})), 11,
       "the logoff time must read YYYY-MM-DDTHH:MM:SSZ"},
      {"February the 30th", dos_lines(with({{11, "2027-02-30T20:00:00Z"}})), 11,
       "the logoff time must read YYYY-MM-DDTHH:MM:SSZ"},
      {"a logoff time that has passed", dos_lines(with({{11, "2026-08-29T11:59:59Z"}})), 11,
       "the logoff time has passed"},
      {"a logoff time of this very second", dos_lines(with({{11, "2026-08-29T12:00:00Z"}})), 11,
       "the logoff time has passed"},
      {"an empty character set", dos_lines(with({{12, ""}})), 12, "the character set is empty"},
      {"a character set the door cannot serve", dos_lines(with({{12, "ISO-8859-1"}})), 12,
       "character set ISO-8859-1 is not one this door serves (IBM437, UTF-8)"},
      {"an empty board name", dos_lines(with({{15, ""}})), 15, "the board's name is empty"},
      {"an access level of another word", dos_lines(with({{17, "Sysop"}})), 17,
       "the access level must be sysop, cosysop or a number 0-32767"},
      {"a negative access level", dos_lines(with({{17, "-1"}})), 17,
       "the access level must be sysop, cosysop or a number 0-32767"},
      {"a negative node", dos_lines(with({{18, "-1"}})), 18, "the node must be a number 0-32767"},
      {"the local display as a number", dos_lines(with({{19, "1"}})), 19, "the local display must be Y or N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    write_file("bbsdev.drp", c.file);
    EXPECT_EQ(run(READ_BBSDEV_DRP), 1);
    // The whole output is compared, so a second message or a leftover from the case before would
    // fail too; reset() has to come first in each pass.
    EXPECT_EQ(output(), "\xfe ERROR: " + dos_path("BBSDEV.DRP") + " line " + std::to_string(c.line) + ": " + c.why +
                            "!\a\a\n");
  }

  reset();
  write_file("bbsdev.drp", std::string(BBSDEV_DRP_MOST_BYTES + 1, '\n'));
  EXPECT_EQ(run(READ_BBSDEV_DRP), 1);
  EXPECT_EQ(output(), "\xfe ERROR: " + dos_path("BBSDEV.DRP") + ": longer than 65536 bytes!\a\a\n");
}

// A newer minor version may append lines; the door reads its 19.
TEST_F(BbsdevTest, ANewerMinorVersionsLinesAreIgnored) {
  std::vector<std::string> lines = with({{1, "1.3"}});
  // The added lines include an empty one and free text, since their content must not matter. The
  // same surplus under version 1.0 is an error.
  lines.insert(lines.end(), {"avatar.png", "", "x=1"});
  write(lines);
  ASSERT_EQ(run(READ_BBSDEV_DRP), -1) << output();
  EXPECT_EQ(Read::current(), socket_caller());
}

// The comm type names a line this machine must have: a uart or a FOSSIL
// port with nothing wired to it is refused at start-up, as a handed-over
// descriptor that is not open is, unless COM1 is wired.
TEST_F(BbsdevTest, ALineTheMachineCannotServeIsAStartUpError) {
  write(with({{2, "uart"}, {3, "3F8,4"}}));
  EXPECT_EQ(run(READ_BBSDEV_DRP), 1);
  EXPECT_EQ(output(), "\xfe ERROR: " + dos_path("BBSDEV.DRP") +
                          " line 2: uart on COM1, but no line is wired to it (DOORKIT_COM1)!\a\a\n");

  reset();
  write(with({{2, "fossil"}, {3, "1"}}));
  EXPECT_EQ(run(READ_BBSDEV_DRP), 1);
  EXPECT_EQ(output(), "\xfe ERROR: " + dos_path("BBSDEV.DRP") +
                          " line 2: fossil, but no FOSSIL driver is installed (DOORKIT_FOSSIL=1)!\a\a\n");

  std::vector<std::string> warnings;
  // Wiring set before reset() is still in force after it, so this problem is reported in both of
  // the reads below.
  machine_.wiring.handed_over_line_problem = [] { return std::string("descriptor 7 is not open"); };
  machine_.wiring.host_warning = [&](const char* message) { warnings.push_back(message); };
  reset();
  write(BBSDEV_DRP);
  EXPECT_EQ(run(READ_BBSDEV_DRP), 1);
  EXPECT_EQ(output(), "\xfe ERROR: " + dos_path("BBSDEV.DRP") + " line 3: descriptor 7 is not open!\a\a\n");
  // A refusal goes to the caller's output only; the host's warning is kept for the case where the
  // door carries on.
  EXPECT_TRUE(warnings.empty());

  // The drop file written above is still in the folder and is read again unchanged. The only
  // difference is that COM1 is now wired, which turns the same problem from an error into a
  // warning.
  reset();
  pc::ScriptedLine wired;
  pc::attach_com_port(1, &wired);
  EXPECT_EQ(run(READ_BBSDEV_DRP), -1) << output();
  EXPECT_EQ(warnings, std::vector<std::string>{dos_path("BBSDEV.DRP") +
                                               " line 3: descriptor 7 is not open; COM1 is wired, so the door uses "
                                               "that line"});
  pc::attach_com_port(1, nullptr);
}

// The character set goes to the line the caller is on.
TEST_F(BbsdevTest, TheCharacterSetIsTheLines) {
  // Records each call in order, across the resets, so the check at the end covers all three reads
  // at once.
  std::vector<std::pair<int, bool>> told;
  machine_.wiring.caller_charset = [&](int port, bool utf8) { told.emplace_back(port, utf8); };
  for (const auto& [name, utf8] : {std::pair{"UTF-8", true}, std::pair{"IBM437", false}}) {
    reset();
    write(with({{12, name}}));
    ASSERT_EQ(run(READ_BBSDEV_DRP), -1) << output();
  }
  // A local caller has no line, so this read must add no entry, although its file still says
  // UTF-8.
  reset();
  write(with({{2, "local"}, {3, ""}}));
  ASSERT_EQ(run(READ_BBSDEV_DRP), -1) << output();
  EXPECT_EQ(told, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
}

// BBSDEV in line 1 finds BBSDEV.DRP in the drop folder; BBSDEV_DRP names
// the file, whatever line 1 says.
TEST_F(BbsdevTest, FoundByTheBoardTypeOrByTheBoardsVariable) {
  const std::string config = (folder_ / "door.cfg").string();
  // Writes a configuration with the given board type and reads it as if its path had been given on
  // the command line. The stream is a temporary, so the file is flushed and closed before the
  // reader opens it.
  const auto read_config = [&](const char* board_type) {
    std::ofstream(config, std::ios::binary | std::ios::trunc)
        << board_type << "\r\n" << folder_.string() << "\r\nThe Board\r\nThe Sysop\r\n0\r\n0\r\nANSI\r\n";
    std::string program = "QUELLIX", argument = config;
    // KZ_ARGV points into this call's locals, so the reader has to run before the lambda returns.
    char* argv[] = {program.data(), argument.data(), nullptr};
    KZ_ARGC = 2;
    KZ_ARGV = argv;
    return run(READ_CONFIG_FILE);
  };
  write(BBSDEV_DRP);
  // The blanks and the lower case show that the board type is trimmed and matched in any case.
  EXPECT_EQ(read_config(" bbsdev "), -1) << output();
  // The configuration says "The Board" and "The Sysop", while Night Owl and Sam Sysop are
  // expected: names in the drop file win over it.
  EXPECT_EQ(Read::current(), socket_caller());

  const std::string elsewhere = (folder_ / "node7.drp").string();
  // The good BBSDEV.DRP is still in the drop folder, so only the changed alias tells which of the
  // two files was read.
  write_file("node7.drp", dos_lines(with({{4, "Elsewhere"}})));
  for (const char* board_type : {"GAP", "NOTHING"}) {
    SCOPED_TRACE(board_type);
    machine_.wiring.bbsdev_drop_file = elsewhere;
    reset();
    EXPECT_EQ(read_config(board_type), -1) << output();
    EXPECT_EQ(std::string(KZUSERNAME), "Elsewhere");
  }

  // A named file that is missing must end the start-up, with no falling back to the good
  // BBSDEV.DRP in the folder. The message gives the path as it was set, not in its DOS form.
  machine_.wiring.bbsdev_drop_file = (folder_ / "gone.drp").string();
  reset();
  EXPECT_EQ(read_config("GAP"), 1);
  EXPECT_EQ(output(), "\xfe ERROR: " + (folder_ / "gone.drp").string() + " not found!\a\a\n");
}

}  // namespace
