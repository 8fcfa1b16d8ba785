// The options every door on the kit takes before its own arguments:
// --help and --version end it at once; "--" ends the options, so that a
// configuration may start with a dash; anything else is a start-up error.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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
      {{"--help"}, 0, "usage: quellix [--diagnose] [--] CONFIG_FILE [LOCAL]\n       quellix --help | --version\n", ""},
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

// The kit upper-cases the configuration's name for its messages, as DOS
// does, but the command line ps and pgrep -f read stays as the board gave it.
TEST(DoorOptions, TheCommandLineStaysAsGiven) {
  testing_support::Door door(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg", "local-ish"},
                             {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}}, QUELLIX_SOURCE_DIR);
  // Once the caller has the notice, start-up has read the command line.
  const int caller = door.connect();
  ASSERT_GE(caller, 0) << door.errors;
  testing_support::receive_until(caller, testing_support::ends_with(testing_support::QUELLIX_NOTICE_END));
  close(caller);
  std::ifstream cmdline("/proc/" + std::to_string(door.pid) + "/cmdline", std::ios::binary);
  const std::string given((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_EQ(given, std::string(QUELLIX_BINARY_DIR "/quellix") + '\0' + "examples/remote/remote.cfg" + '\0' +
                       "local-ish" + '\0');
}
