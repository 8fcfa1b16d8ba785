// The lightbar example door over a raw TCP line: the caller's arrow keys,
// sent as their escape sequences (ANSI and VT100 application forms), move
// the bar, Enter picks; picking the last entry ends the door.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using testing_support::receive_until;

void send_text(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

std::function<bool(const std::string&)> contains(const std::string& text) {
  return [text](const std::string& s) { return s.find(text) != std::string::npos; };
}

TEST(LightbarDoor, ArrowKeysMoveTheBarAndEnterPicks) {
  const std::string config = testing::TempDir() + "lightbar_" + std::to_string(getpid()) + ".cfg";
  std::ofstream(config) << "GAP\r\n" QUELLIX_SOURCE_DIR "/examples/remote\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  testing_support::Door door(QUELLIX_BINARY_DIR "/tests/lightbar_door", {config},
                             {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}}, QUELLIX_SOURCE_DIR);
  const int caller = door.connect();
  ASSERT_GE(caller, 0) << door.errors;
  ASSERT_TRUE(contains("Leave the door")(receive_until(caller, contains("Leave the door"))));
  send_text(caller, "\x1b[B\x1bOB\r");
  EXPECT_TRUE(contains("You picked \"See the high scores\"")(
      receive_until(caller, contains("Press a key..."))));
  send_text(caller, "x");
  receive_until(caller, contains("Leave the door"));
  send_text(caller, "\x1b[A\r");  // up from the first entry wraps to the last
  EXPECT_EQ(door.exit_status(), 0);
  close(caller);
  unlink(config.c_str());
}

}  // namespace
