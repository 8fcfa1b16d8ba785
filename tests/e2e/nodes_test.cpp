// Doors on several nodes sharing one data folder, each a real door process
// with its own caller (the test kit's several-node fixture): a score table
// eight nodes update at once, a lock whose holder is killed, messages in
// order, a flood to a node that does not read, and callers known by the
// board's own key.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "testing/gtest.h"

namespace {

using namespace std::chrono_literals;
using doortest::Door;
using doortest::DoorOptions;

struct Nodes : doortest::DoorTest {
  std::unique_ptr<doortest::Nodes> nodes;

  // `n` nodes on one data folder, each ready for commands.
  void start(int n, DoorOptions options = {}, const std::function<void(int, DoorOptions&)>& each = nullptr) {
    options.program(QUELLIX_BINARY_DIR "/tests/nodes_test_door").line(doortest::LineKind::raw_socket).timeout(30s);
    nodes = std::make_unique<doortest::Nodes>(n, options, each);
    ASSERT_TRUE(nodes->started());
    for (int node = 1; node <= n; ++node) ASSERT_TRUE(caller(node).wait_for_text("node " + std::to_string(node) + " ready"));
  }
  void TearDown() override {
    nodes.reset();
    DoorTest::TearDown();
  }
  Door& caller(int node) { return (*nodes)[node]; }
  void type(int node, const std::string& line) { caller(node).type(line + "\r"); }
  // What caller `node` has received from byte `from` on, once `pattern` is in it.
  std::string wait_for(int node, const std::string& pattern, std::size_t from = 0,
                       std::chrono::milliseconds timeout = 0ms) {
    Door& door = caller(node);
    const std::regex re(pattern);
    door.wait_until([&] { return std::regex_search(door.received().substr(from), re); }, "\"" + pattern + "\"",
                    timeout);
    return door.received().substr(from);
  }
};

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::vector<int> numbers_shown(const std::string& received) {
  std::vector<int> numbers;
  const std::regex re("\\(node 1\\): m([0-9]{5})");
  for (auto it = std::sregex_iterator(received.begin(), received.end(), re); it != std::sregex_iterator(); ++it) {
    numbers.push_back(std::stoi((*it)[1].str()));
  }
  return numbers;
}

TEST_F(Nodes, EightNodesUpdateOneScoreTableAThousandTimesEachAtOnceAndNoUpdateIsLost) {
  start(8);
  for (int node = 1; node <= 8; ++node) type(node, "scores 1000");
  for (int node = 1; node <= 8; ++node) wait_for(node, "scored 1000", 0, 280s);
  const std::size_t before = caller(1).received().size();
  type(1, "table");
  const std::string table = wait_for(1, "\rend", before);
  EXPECT_NE(table.find("table 8000\n"), std::string::npos) << table;
  for (int node = 1; node <= 8; ++node) {
    const std::string best = "score node-" + std::to_string(node) + " " + std::to_string(node * 100000 + 999) + "\n";
    EXPECT_NE(table.find(best), std::string::npos) << best << table;
  }
}

TEST_F(Nodes, ANodeKilledHoldingALockLetsTheNextHaveItAtOnceAndIsGoneFromWhosOnline) {
  start(3);
  type(1, "hold");
  wait_for(1, "holding");
  type(2, "take");
  wait_for(2, "waiting");
  caller(1).signal(SIGKILL);
  // The wait may last a minute: the lock comes with the holder's end.
  const std::string said = wait_for(2, "took after [0-9]+ ms");
  std::smatch took;
  ASSERT_TRUE(std::regex_search(said, took, std::regex("took after ([0-9]+) ms")));
  EXPECT_LT(std::stoi(took[1].str()), 5000) << took[0];
  // A killed process lets go of its files one by one on its way out, in no
  // set order; it is gone, every lock with it, once it can be reaped.
  const doortest::Exit killed = caller(1).wait_for_exit(10s);
  EXPECT_EQ(killed.signal, SIGKILL) << killed.text();
  const std::size_t before = caller(3).received().size();
  type(3, "who");
  const std::string who = wait_for(3, "\rend", before);
  EXPECT_EQ(who.find("who 1 "), std::string::npos) << who;
  EXPECT_NE(who.find("who 2 "), std::string::npos) << who;
  EXPECT_NE(who.find("who 3 "), std::string::npos) << who;
}

TEST_F(Nodes, ARequestToEndEndsADoorWaitingForALock) {
  start(2);
  type(1, "hold");
  wait_for(1, "holding");
  type(2, "take");
  wait_for(2, "waiting");
  caller(2).signal(SIGTERM);
  // Its wait would last a minute.
  EXPECT_TRUE(doortest::ExitedWith(caller(2).wait_for_exit(10s), 0));
}

TEST_F(Nodes, AHundredMessagesFromNodeOneReachNodeTwoInOrderWhileItWaits) {
  start(2);
  type(1, "send 100 2");
  wait_for(1, "sent 100 in");
  const std::string shown = wait_for(2, "m00099");
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(numbers_shown(shown), expected);
}

TEST_F(Nodes, AFloodToANodeThatDoesNotReadNeverHoldsTheSenderAndItsMemoryStaysBounded) {
  // The busy node waits for its wake-up in real time, 20 ms at a time.
  start(2, DoorOptions().real_clock());
  type(2, "busy");
  wait_for(2, "busy\n");
  const long before_kb = resident_kb(caller(2).pid());
  type(1, "send 10000 2");
  // Done while node 2 still reads nothing: no send waited on it.
  wait_for(1, "sent 10000 in", 0, 60s);
  const long flooded_kb = resident_kb(caller(2).pid());
  std::ofstream(nodes->data_folder() + "/WAKE") << "now";
  const std::string shown = wait_for(2, "m09999");
  wait_for(2, "9872 older messages were lost");
  const std::vector<int> numbers = numbers_shown(shown);
  ASSERT_EQ(numbers.size(), 128u);
  EXPECT_EQ(numbers.front(), 9872);
  EXPECT_EQ(numbers.back(), 9999);
  const long after_kb = resident_kb(caller(2).pid());
  ASSERT_GT(before_kb, 0);
  EXPECT_LT(flooded_kb - before_kb, 1024);
  EXPECT_LT(after_kb - before_kb, 1024);
}

// A board that writes BBSDEV.DRP keys its callers itself: who's online
// knows each by that key, not by one made from the names.
TEST_F(Nodes, BbsdevCallersAreKnownInWhosOnlineByTheBoardsKey) {
  const char* const aliases[] = {"Ada", "Grace"};
  const char* const keys[] = {"enigma-ada-1815", "enigma-grace-1906"};
  start(2, {}, [&](int node, DoorOptions& options) {
    const auto i = static_cast<std::size_t>(node - 1);
    options.drop(doortest::DropFile::bbsdev_drp().caller(aliases[i]).user_key(keys[i]).node(node));
  });
  for (int node = 1; node <= 2; ++node) {
    SCOPED_TRACE(node);
    const std::size_t before = caller(node).received().size();
    type(node, "who");
    const std::string who = wait_for(node, "\rend", before);
    EXPECT_NE(who.find("who 1 Ada (enigma-ada-1815)\n"), std::string::npos) << who;
    EXPECT_NE(who.find("who 2 Grace (enigma-grace-1906)\n"), std::string::npos) << who;
  }
}

}  // namespace
