// The lightbar example door over a raw TCP line: the caller's arrow keys,
// sent as their escape sequences (ANSI and VT100 application forms), move
// the bar, Enter picks; picking the last entry ends the door.
#include <gtest/gtest.h>

#include "testing/gtest.h"

namespace {

using doortest::Key;

class LightbarDoor : public doortest::DoorTest {};

TEST_F(LightbarDoor, ArrowKeysMoveTheBarAndEnterPicks) {
  doortest::Door& door =
      start(doortest::program(QUELLIX_BINARY_DIR "/tests/lightbar_door").line(doortest::LineKind::raw_socket));
  ASSERT_TRUE(door.wait_for_text("Leave the door"));
  door.type("\x1b[B\x1bOB\r");
  ASSERT_TRUE(door.wait_for_text("You picked \"See the high scores\". Press a key..."));
  door.type("x");
  ASSERT_TRUE(door.wait_until([&] { return !door.screen().contains("You picked"); }, "the menu again"));
  door.press(Key::Up);  // up from the first entry wraps to the last
  door.press(Key::Enter);
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
}

}  // namespace
