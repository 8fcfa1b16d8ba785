// The options every door on the kit takes before its own arguments:
// --help and --version end it at once; "--" ends the options, so that a
// configuration may start with a dash; anything else is a start-up error.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/door_process.h"

namespace {

TEST(DoorOptions, HelpVersionAndTheEndOfTheOptions) {
  const std::string folder = testing::TempDir();
  std::ofstream(folder + "/-dash.cfg") << "GAP\r\n/nonexistent\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output;  // the start of standard output
    std::string errors;
  } cases[] = {
      {{"--help"}, 0, "usage: quellix [--] CONFIG_FILE [LOCAL]\n       quellix --help | --version\n", ""},
      {{"--version"}, 0, "quellix, on the Quellix door kit 1.1.0\n", ""},
      {{"-V", "door.cfg"}, 0, "quellix, on the Quellix door kit 1.1.0\n", ""},
      {{"--", "-dash.cfg"}, 1, "\xfe ERROR: /NONEXISTENT\\DOOR.SYS not found!\a\a\n", ""},
      {{"-dash.cfg"}, 1, "", "quellix: unknown option '-dash.cfg'\nTry 'quellix --help'.\n"},
      {{"--baud=2400", "door.cfg"}, 1, "", "quellix: unknown option '--baud=2400'\nTry 'quellix --help'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    testing_support::Door door(QUELLIX_BINARY_DIR "/quellix", c.args, {}, folder, output[1]);
    close(output[1]);
    EXPECT_EQ(door.wait_exit(), c.status);
    const std::string said = testing_support::receive_all(output[0], std::chrono::seconds(1));
    close(output[0]);
    EXPECT_EQ(said.substr(0, c.output.size()), c.output);
    if (c.output.empty()) {
      EXPECT_EQ(said, "");
    }
    EXPECT_EQ(testing_support::receive_all(door.error_fd, std::chrono::seconds(1)), c.errors);
  }
}

}  // namespace
