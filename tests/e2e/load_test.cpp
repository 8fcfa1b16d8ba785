// Twenty doors at once, each on its own loopback line with its own drop
// file: every caller gets the whole notice exactly as a lone door sends it,
// and every door ends with the key its caller typed. Timing and load are
// the load benchmark's business, not this test's.
#include <gtest/gtest.h>

#include "tests/support/door_fleet.h"

namespace {

using namespace std::chrono_literals;

TEST(Load, TwentyDoorsEachServeTheirCallerTheWholeNoticeAndItsKey) {
  const std::string program = QUELLIX_BINARY_DIR "/quellix";
  const std::string notice = testing_support::one_door_notice(program, QUELLIX_SOURCE_DIR);
  ASSERT_FALSE(notice.empty());

  testing_support::DoorFleet fleet(program, QUELLIX_SOURCE_DIR);
  std::string why;
  ASSERT_TRUE(fleet.start(20, why)) << why;
  EXPECT_TRUE(fleet.receive(notice.size(), 30s));
  for (std::size_t i = 0; i < fleet.doors.size(); ++i) EXPECT_EQ(fleet.doors[i].received, notice) << "door " << i + 1;
  EXPECT_TRUE(fleet.type_keys_and_wait(20s));
  for (std::size_t i = 0; i < fleet.doors.size(); ++i) {
    EXPECT_EQ(fleet.doors[i].status, testing_support::DoorFleet::key_of(i)) << "door " << i + 1;
  }
}

}  // namespace
