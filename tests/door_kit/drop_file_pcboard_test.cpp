// PCBOARD.SYS and the first USERS record: fixed byte positions in, caller
// globals out.
#include <cstring>
#include <string>
#include <vector>

#include "door_kit/drop_files.h"
#include "tests/door_kit/drop_file_fixture.h"

namespace {

using drop_file_testing::CallerGlobals;

// A record pre-filled with spaces, as PCBoard writes it, with fields put in
// at their offsets.
struct Record {
  explicit Record(std::size_t size) : bytes(size, ' ') {}
  Record& put(std::size_t offset, const std::string& field) {
    bytes.replace(offset, field.size(), field);
    return *this;
  }
  std::string bytes;
};

std::string padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

Record pcboard_sys() {
  Record r(128);
  r.put(0, "-1-1 0-1 -1").put(11, "Y").put(12, "A").put(13, "38400").put(18, "14400");
  r.put(23, std::string("\x11\x00", 2)).put(25, padded("JOHN", 15)).put(40, padded("SECRET", 12));
  r.put(52, std::string("\x28\x03\xf6\xff", 4)).put(56, "13:28").put(84, padded("JOHN SMITH", 25));
  r.put(109, std::string("\x2c\x01", 2)).put(111, std::string("\x03", 1)).put(112, "14:00").put(125, "2");
  return r;
}

Record users() {
  Record r(400);
  r.put(0, padded("JOHN SMITH", 25)).put(25, padded("SPRINGFIELD, IL", 24)).put(49, padded("SECRET", 12));
  r.put(61, "217-555-0143 ").put(74, "217-555-0199 ").put(87, "940314").put(93, "13:28");
  r.put(107, std::string("\x6e", 1));
  return r;
}

CallerGlobals base_globals() {
  CallerGlobals g;
  g.serial_port = 2;
  g.baud_rate = 14400;
  g.username = g.alias = "JOHN SMITH";
  g.city_state = "SPRINGFIELD, IL";
  g.ansi_color = 1;
  g.security_level = 110;
  g.minutes_left = 300;
  g.phone_number = "217-555-0143";
  g.node = 3;
  return g;
}

class PcboardSysTest : public drop_file_testing::DropFileTest {
 protected:
  void write_records(const Record& pcboard, const Record& users_file) {
    write_file("pcboard.sys", pcboard.bytes);
    write_file("users", users_file.bytes);
  }
};

struct FieldCase {
  const char* name;
  std::size_t offset;  // into PCBOARD.SYS, or USERS when `in_users`
  std::string field;
  bool in_users;
  void (*expect)(CallerGlobals&);
};

TEST_F(PcboardSysTest, Fields) {
  const std::vector<FieldCase> cases = {
      {"as PCBoard writes it", 0, "-1", false, nullptr},
      {"Local speed", 18, "Local", false, [](CallerGlobals& g) { g.baud_rate = 0; }},
      {"2400 and a space", 18, "2400 ", false, [](CallerGlobals& g) { g.baud_rate = 2400; }},
      {"speed padded in front", 18, " 9600", false, [](CallerGlobals& g) { g.baud_rate = 9600; }},
      {"port byte 0 is no port", 125, "0", false, [](CallerGlobals& g) { g.serial_port = 0; }},
      {"port byte 4", 125, "4", false, [](CallerGlobals& g) { g.serial_port = 4; }},
      {"port byte above 127 is signed", 125, "\xb2", false, [](CallerGlobals& g) { g.serial_port = -78 - 48; }},
      {"graphics N", 11, "N", false, [](CallerGlobals& g) { g.ansi_color = 0; }},
      {"graphics 7", 11, "7", false, [](CallerGlobals& g) { g.ansi_color = 0; }},
      {"graphics y in lower case", 11, "y", false, [](CallerGlobals& g) { g.ansi_color = 0; }},
      {"name of 25 spaces", 84, std::string(25, ' '), false,
       [](CallerGlobals& g) { g.username = g.alias = ""; }},
      {"name padded with NULs", 84, "JOHN SMITH" + std::string(15, '\0'), false, nullptr},
      {"NUL inside the name is skipped", 84, std::string("JOHN\0 SMITH", 11), false, nullptr},
      {"name of the full 25 characters", 84, "JOHN JACOB JINGLEHEIMERSC", false,
       [](CallerGlobals& g) { g.username = g.alias = "JOHN JACOB JINGLEHEIMERSC"; }},
      {"minutes are signed", 109, "\xff\xff", false, [](CallerGlobals& g) { g.minutes_left = -1; }},
      {"node byte is signed", 111, "\xfe", false, [](CallerGlobals& g) { g.node = -2; }},
      {"security level byte is unsigned", 107, "\xc8", true, [](CallerGlobals& g) { g.security_level = 200; }},
      {"city with spaces in front", 25, "  DALLAS, TX            ", true,
       [](CallerGlobals& g) { g.city_state = "DALLAS, TX"; }},
      {"phone padded with NULs", 61, std::string("555-0143\0\0\0\0\0", 13), true,
       [](CallerGlobals& g) { g.phone_number = "555-0143"; }},
      // Bytes a text-mode read would stop at or turn into line ends.
      {"Ctrl-Z and CR LF in unused bytes", 0, "\x1a\r\n\x1a", false, nullptr},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Record pcboard = pcboard_sys(), user = users();
    (c.in_users ? user : pcboard).put(c.offset, c.field);
    write_records(pcboard, user);
    ASSERT_EQ(run(READ_PCBOARD_SYS), -1) << output();
    CallerGlobals expected = base_globals();
    if (c.expect) c.expect(expected);
    EXPECT_EQ(CallerGlobals::current(), expected);
    EXPECT_EQ(output(), "");
  }
}

TEST_F(PcboardSysTest, FirstUsersRecordWhoeverCalls) {
  Record second = users();
  second.put(0, padded("MARY JONES", 25)).put(25, padded("DALLAS, TX", 24)).put(61, "214-555-0100 ");
  second.put(107, "\x14");
  write_file("pcboard.sys", pcboard_sys().bytes);
  write_file("users", users().bytes + second.bytes);
  ASSERT_EQ(run(READ_PCBOARD_SYS), -1) << output();
  EXPECT_EQ(CallerGlobals::current(), base_globals());
}

// Both records are read whole before anything is stored.
TEST_F(PcboardSysTest, ShortRecordChangesNothing) {
  struct ShortCase {
    const char* name;
    std::string pcboard, users;
    const char* failing;
  };
  const std::vector<ShortCase> cases = {
      {"PCBOARD.SYS of 127 bytes", pcboard_sys().bytes.substr(0, 127), users().bytes, "PCBOARD.SYS"},
      {"empty PCBOARD.SYS", "", users().bytes, "PCBOARD.SYS"},
      {"USERS of 399 bytes", pcboard_sys().bytes, users().bytes.substr(0, 399), "USERS"},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    COPY_STRING_GLOBAL(KZUSERNAME, "EARLIER CALLER");
    const CallerGlobals before = CallerGlobals::current();
    write_file("pcboard.sys", c.pcboard);
    write_file("users", c.users);
    EXPECT_EQ(run(READ_PCBOARD_SYS), 1);
    EXPECT_EQ(output(), "\xfe Error reading file: " + dos_path(c.failing) + "!\n\a\a");
    EXPECT_EQ(CallerGlobals::current(), before);
  }
}

TEST_F(PcboardSysTest, MissingOrUnopenableFiles) {
  struct MessageCase {
    const char* name;
    bool pcboard_exists, pcboard_is_folder, users_exists, users_is_folder;
    std::string message;
  };
  const std::vector<MessageCase> cases = {
      {"no PCBOARD.SYS", false, false, true, false, "\xfe ERROR: $PCBOARD.SYS not found!\a\a\n"},
      {"no USERS", true, false, false, false, "\xfe ERROR: $USERS not found!\a\a\n"},
      {"PCBOARD.SYS cannot be opened", true, true, true, false, "\xfe ERROR opening file: $PCBOARD.SYS!\a\a\n"},
      {"USERS cannot be opened", true, false, true, true, "\xfe ERROR opening file: $USERS!\a\a\n"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    if (c.pcboard_is_folder) {
      std::filesystem::create_directory(folder_ / "pcboard.sys");
    } else if (c.pcboard_exists) {
      write_file("PCBoard.Sys", pcboard_sys().bytes);
    }
    if (c.users_is_folder) {
      std::filesystem::create_directory(folder_ / "users");
    } else if (c.users_exists) {
      write_file("Users", users().bytes);
    }
    const CallerGlobals before = CallerGlobals::current();
    EXPECT_EQ(run(READ_PCBOARD_SYS), 1);
    std::string expected = c.message;
    expected.replace(expected.find('$'), 1, DOORFILEPATH);
    EXPECT_EQ(output(), expected);
    EXPECT_EQ(CallerGlobals::current(), before);
  }
}

TEST(UnpadField, TrimsSpacesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  JOHN SMITH   ", "JOHN SMITH"}, {"JOHN", "JOHN"}, {"", ""}, {" ", ""},
      {std::string(25, ' '), ""},       {"A ", "A"},     {" A B ", "A B"}, {"\tTAB\t", "\tTAB\t"},
  };
  for (const auto& [in, out] : cases) {
    char buffer[64];
    std::strcpy(buffer, in.c_str());
    UNPAD_FIELD(buffer);
    EXPECT_EQ(std::string(buffer), out) << "'" << in << "'";
  }
}

}  // namespace
