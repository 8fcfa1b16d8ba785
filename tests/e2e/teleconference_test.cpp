// The teleconference example on three nodes, each with its own caller: a
// line one caller types reaches the others within a moment, above the line
// they are typing, which stays whole; who is here, and who left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/gtest.h"

namespace {

struct Teleconference : doortest::DoorTest {
  std::unique_ptr<doortest::Nodes> nodes;

  void SetUp() override {
    DoorTest::SetUp();
    nodes = std::make_unique<doortest::Nodes>(
        3, doortest::program(QUELLIX_BINARY_DIR "/tests/teleconference").line(doortest::LineKind::raw_socket));
    ASSERT_TRUE(nodes->started());
    for (int node = 1; node <= 3; ++node) ASSERT_TRUE(caller(node).wait_for_text("Here now:"));
  }
  void TearDown() override {
    nodes.reset();
    DoorTest::TearDown();
  }
  doortest::Door& caller(int node) { return (*nodes)[node]; }
  // The row the caller is typing on, and the one above it.
  static std::string typing_row(const doortest::Door& door) { return door.screen().row_text(door.screen().cursor_row()); }
  static std::string row_above(const doortest::Door& door) {
    return door.screen().row_text(door.screen().cursor_row() - 1);
  }
};

TEST_F(Teleconference, ALineReachesEveryOtherCallerAboveTheLineTheyAreTyping) {
  caller(2).type("wa");
  ASSERT_TRUE(caller(2).wait_until([&] { return typing_row(caller(2)) == "> wa"; }, "\"> wa\" being typed"));
  caller(1).type("hello all\r");
  ASSERT_TRUE(caller(3).wait_for_text("(node 1): hello all"));
  ASSERT_TRUE(caller(2).wait_until(
      [&] { return row_above(caller(2)).find("(node 1): hello all") != std::string::npos; }, "the line above"));
  EXPECT_EQ(typing_row(caller(2)), "> wa");
  EXPECT_EQ(caller(2).screen().cursor_column(), 5);
  // The half-typed line goes on as if nothing had come between.
  caller(2).type("rm\r");
  ASSERT_TRUE(caller(1).wait_for_text("(node 2): warm"));
  ASSERT_TRUE(caller(3).wait_for_text("(node 2): warm"));
  // A caller's own line is not sent back to them.
  EXPECT_EQ(caller(1).received().find("(node 1): hello all"), std::string::npos);
}

TEST_F(Teleconference, WhoIsHereAndWhoLeft) {
  // The list the door showed at its start may hold only some of the nodes:
  // wait for the one asked for here, and its prompt.
  const std::size_t start = caller(3).received().size();
  caller(3).type("/who\r");
  ASSERT_TRUE(caller(3).wait_until(
      [&] { return caller(3).received().find("node 3 (you)", start) != std::string::npos; }, "the list"));
  ASSERT_TRUE(caller(3).wait_until([&] { return typing_row(caller(3)) == ">"; }, "the prompt after the list"));
  const std::string asked = caller(3).received().substr(start);
  // A list entry ends its line; a message from a node says "(node N):".
  for (const char* node : {"node 1", "node 2"}) {
    EXPECT_TRUE(asked.find(std::string(node) + "\r") != std::string::npos ||
                asked.find(std::string(node) + "\n") != std::string::npos)
        << asked;
  }
  caller(1).type("/quit\r");
  EXPECT_TRUE(doortest::ExitedWith(caller(1).wait_for_exit(), 0));
  ASSERT_TRUE(caller(2).wait_for_text("(node 1): left the conference"));
  ASSERT_TRUE(caller(3).wait_for_text("(node 1): left the conference"));
  const std::size_t before = caller(3).received().size();
  caller(3).type("/who\r");
  ASSERT_TRUE(caller(3).wait_until(
      [&] { return caller(3).received().find("node 3 (you)", before) != std::string::npos; }, "a second list"));
  ASSERT_TRUE(caller(3).wait_until([&] { return typing_row(caller(3)) == ">"; }, "the prompt after the list"));
  const std::string after = caller(3).received().substr(caller(3).received().rfind("Here now:"));
  EXPECT_EQ(after.find("node 1"), std::string::npos) << after;
}

}  // namespace
