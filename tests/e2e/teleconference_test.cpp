// The teleconference example on three nodes, each with its own caller: a
// line one caller types reaches the others within a moment, above the line
// they are typing, which stays whole; who is here, and who left.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tests/support/caller_screen.h"
#include "tests/support/door_fleet.h"

namespace {

using namespace std::chrono_literals;

// Colour changes the door sends between the prompt and what was typed.
const std::string COLOURS = "(\x1b\\[[0-9;]*m)*";

struct Teleconference : ::testing::Test {
  testing_support::DoorFleet fleet{QUELLIX_BINARY_DIR "/tests/teleconference", QUELLIX_SOURCE_DIR};

  void SetUp() override {
    const std::string data = fleet.folder() + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0770), 0);
    fleet.environment = {{"DOORKIT_DATA_FOLDER", data}};
    std::string why;
    ASSERT_TRUE(fleet.start(3, why)) << why;
    for (int node = 1; node <= 3; ++node) wait_for(node, "Here now:[^>]*> ");
  }
  void type(int node, const std::string& text) {
    ASSERT_EQ(write(fleet.doors[node - 1].caller, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Everything caller `node` has received, once `pattern` is in what came
  // since the last forget().
  std::string wait_for(int node, const std::string& pattern, std::chrono::milliseconds timeout = 10s) {
    auto& d = fleet.doors[node - 1];
    const std::regex re(pattern);
    const auto seen = [&](const std::string& got) { return std::regex_search(d.received.substr(since_[node]) + got, re); };
    d.received += testing_support::receive_until(d.caller, seen, timeout);
    EXPECT_TRUE(std::regex_search(d.received.substr(since_[node]), re))
        << "node " << node << " never got " << pattern << ":\n" << d.received.substr(since_[node]);
    return d.received;
  }
  void forget(int node) { since_[node] = fleet.doors[node - 1].received.size(); }

 private:
  std::size_t since_[4] = {};
};

TEST_F(Teleconference, ALineReachesEveryOtherCallerAboveTheLineTheyAreTyping) {
  type(2, "wa");
  wait_for(2, "> " + COLOURS + "wa");
  for (int node : {1, 2, 3}) forget(node);
  type(1, "hello all\r");
  wait_for(3, "\\(node 1\\): hello all");
  const std::string two = wait_for(2, "\\(node 1\\): hello all[^>]*> " + COLOURS + "wa");
  caller_test::CallerScreen screen;
  screen.feed(two);
  const int row = screen.cursor_row();
  EXPECT_EQ(screen.row_text(row, 1, 5), "> wa ");
  EXPECT_EQ(screen.cursor_column(), 5);
  EXPECT_NE(screen.row_text(row - 1).find("(node 1): hello all"), std::string::npos) << screen.row_text(row - 1);
  // The half-typed line goes on as if nothing had come between.
  type(2, "rm\r");
  wait_for(1, "\\(node 2\\): warm");
  wait_for(3, "\\(node 2\\): warm");
  // A caller's own line is not sent back to them.
  EXPECT_EQ(fleet.doors[0].received.find("(node 1): hello all"), std::string::npos);
}

TEST_F(Teleconference, WhoIsHereAndWhoLeft) {
  forget(3);
  type(3, "/who\r");
  const std::string here = wait_for(3, "node 3 \\(you\\)");
  for (const char* node : {"node 1", "node 2"}) EXPECT_NE(here.find(node), std::string::npos) << here;
  type(1, "/quit\r");
  EXPECT_EQ(fleet.doors[0].door->wait_exit(10s), 0);
  wait_for(2, "\\(node 1\\): left the conference");
  wait_for(3, "\\(node 1\\): left the conference");
  forget(3);
  type(3, "/who\r");
  const std::string after = wait_for(3, "node 3 \\(you\\)[^>]*> ");
  EXPECT_EQ(after.substr(after.rfind("Here now:")).find("node 1"), std::string::npos) << after;
}

}  // namespace
