// A hundred scripted tests of the hello door, each its own ctest test, so
// that `ctest -j` runs them side by side: each caller must see only its own
// name and wish, whatever its neighbours do at the same moment.
#include <gtest/gtest.h>

#include <string>

#include "testing/gtest.h"

namespace {

class SideBySide : public doortest::DoorTest, public ::testing::WithParamInterface<int> {};

TEST_P(SideBySide, EachCallerSeesOnlyItsOwnSession) {
  const std::string first = "Caller" + std::to_string(GetParam());
  doortest::Door& door = start(doortest::program(QUELLIX_BINARY_DIR "/bench/hello_door")
                                   .drop(doortest::DropFile::door_sys().caller(first + " Number")));
  ASSERT_TRUE(door.wait_for_text("What would you wish for?"));
  EXPECT_TRUE(doortest::RowIs(door.screen(), 1, "Hello, " + first + "! Welcome to Quellix Test BBS."));
  const std::string wish = "wish " + std::to_string(GetParam());
  door.type(wish + "\r");
  ASSERT_TRUE(door.wait_for_text("May \"" + wish + "\" come true."));
  door.type("q");
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
}

INSTANTIATE_TEST_SUITE_P(Hundred, SideBySide, ::testing::Range(0, 100));

}  // namespace
