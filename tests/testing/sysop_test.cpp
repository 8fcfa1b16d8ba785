// The sysop attached to a running door: the same notice on their screen,
// the status line under it, and the hot keys working from their keyboard.
#include <gtest/gtest.h>

#include "testing/gtest.h"

namespace {

using doortest::Key;

class Sysop : public doortest::DoorTest {};

TEST_F(Sysop, SeesTheDoorAndItsStatusLineAndF9EndsIt) {
  doortest::Door& door = start(doortest::program(QUELLIX_BINARY_DIR "/quellix").line(doortest::LineKind::raw_socket));
  ASSERT_TRUE(door.wait_for_text("Please try again later!"));
  doortest::Sysop& sysop = door.sysop();
  ASSERT_TRUE(sysop.wait_for_text("Sorry... Jane Caller"));
  ASSERT_TRUE(door.wait_until([&] { return sysop.status_line().find("Jane Caller") != std::string::npos; },
                              "the caller on the status line"));
  EXPECT_NE(sysop.status_line().find("Quellix v1.1"), std::string::npos) << sysop.status_line();
  sysop.press(Key::F9);
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
}

}  // namespace
