// The example configuration and drop files a sysop starts from: each one,
// read as the door reads it at start-up, gives the caller it describes.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/door_kit/drop_file_fixture.h"

namespace {

using drop_file_testing::CallerGlobals;

struct Example {
  const char* family;
  CallerGlobals caller;
};

CallerGlobals caller(const char* name, const char* alias, std::int32_t baud, std::int16_t port) {
  CallerGlobals g;
  g.username = name;
  g.alias = alias;
  g.baud_rate = baud;
  g.serial_port = port;
  g.security_level = 20;
  g.minutes_left = 45;
  g.ansi_color = 1;
  return g;
}

std::vector<Example> examples() {
  std::vector<Example> list;
  CallerGlobals g = caller("John Smith", "Johnny", 14400, 1);
  g.city_state = "Springfield, IL";
  g.phone_number = "217 555-0143";
  list.push_back({"gap", g});
  g = caller("JOHN SMITH", "JOHN SMITH", 2400, 1);
  g.city_state = "SPRINGFIELD, IL";
  list.push_back({"rbbs", g});
  g = caller("JOHN SMITH", "JOHN SMITH", 9600, 1);
  g.city_state = "SPRINGFIELD, IL";
  g.phone_number = "217-555-0143";
  g.error_correcting = 1;
  list.push_back({"wc", g});
  g = caller("John Smith", "John Smith", 14400, 1);
  g.error_correcting = 1;
  list.push_back({"sf", g});
  list.push_back({"wwiv", caller("John Smith", "JOHNNY", 14400, 1)});
  g = caller("John Smith", "Johnny", 14400, 1);
  g.phone_number = "217-555-0143";
  g.error_correcting = 1;
  list.push_back({"zynbbs", g});
  g = caller("JOHN SMITH", "JOHN SMITH", 14400, 1);
  g.city_state = "SPRINGFIELD, IL";
  g.phone_number = "217-555-0143";
  list.push_back({"pcb", g});
  // A telnet caller on the board's socket: the nominal speed.
  list.push_back({"door32", caller("John Smith", "Johnny", 38400, 1)});
  // An alias alone, and no limit on the time.
  g = caller("Johnny", "Johnny", 38400, 1);
  g.minutes_left = 9999;
  list.push_back({"bbsdev", g});
  return list;
}

TEST(DropFileExamples, EachStartsTheDoorOnItsDropFile) {
  std::filesystem::current_path(QUELLIX_SOURCE_DIR);
  testing_support::FakeMachine machine;
  for (const Example& example : examples()) {
    SCOPED_TRACE(example.family);
    machine.streams.output.clear();
    machine.reset();
    std::string program = "quellix";
    std::string config = std::string("examples/dropfiles/") + example.family + "/door.cfg";
    char* argv[] = {program.data(), config.data(), nullptr};
    KZ_ARGC = 2;
    KZ_ARGV = argv;
    ASSERT_EQ(testing_support::exit_status_of(READ_CONFIG_FILE), -1) << machine.streams.output;
    EXPECT_EQ(machine.streams.output, "");
    EXPECT_EQ(CallerGlobals::current(), example.caller);
    EXPECT_STREQ(KZBBSNAME, "The Midnight Board");
    EXPECT_STREQ(KZSYSOPNAME, "Mike Jones");
    EXPECT_EQ(GFILE, nullptr);
  }
}

}  // namespace
