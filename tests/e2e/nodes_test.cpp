// Doors on several nodes sharing one data folder, each a real door process
// with its own caller: a score table eight nodes update at once, a lock
// whose holder is killed, messages in order, and a flood to a node that
// does not read.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/support/door_fleet.h"

namespace {

using namespace std::chrono_literals;
using testing_support::DoorFleet;

struct Nodes : ::testing::Test {
  DoorFleet fleet{QUELLIX_BINARY_DIR "/tests/nodes_test_door", QUELLIX_SOURCE_DIR};
  std::string data;

  // `n` nodes on one data folder, each ready for commands.
  void start(int n) {
    data = fleet.folder() + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0770), 0);
    fleet.environment = {{"DOORKIT_DATA_FOLDER", data}};
    std::string why;
    ASSERT_TRUE(fleet.start(n, why)) << why;
    for (int node = 1; node <= n; ++node) wait_for(node, "node " + std::to_string(node) + " ready");
  }
  void type(int node, const std::string& line) {
    const std::string bytes = line + "\r";
    ASSERT_EQ(write(fleet.doors[node - 1].caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What caller `node` has received, once `pattern` is in it.
  std::string wait_for(int node, const std::string& pattern, std::chrono::milliseconds timeout = 30s) {
    auto& d = fleet.doors[node - 1];
    const std::regex re(pattern);
    const auto seen = [&](const std::string& got) { return std::regex_search(d.received + got, re); };
    d.received += testing_support::receive_until(d.caller, seen, timeout);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(d.received, m, re)) << "node " << node << " never said " << pattern << ":\n" << d.received;
    return d.received;
  }
  // Forgets what caller `node` has received so far.
  void forget(int node) { fleet.doors[node - 1].received.clear(); }
  pid_t pid(int node) const { return fleet.doors[node - 1].door->pid; }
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
  for (int node = 1; node <= 8; ++node) wait_for(node, "scored 1000", 280s);
  forget(1);
  type(1, "table");
  const std::string table = wait_for(1, "\rend");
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
  ::kill(pid(1), SIGKILL);
  const std::string said = wait_for(2, "took after [0-9]+ ms");
  std::smatch took;
  // The wait may last a minute: the lock comes with the holder's end.
  ASSERT_TRUE(std::regex_search(said, took, std::regex("took after ([0-9]+) ms")));
  EXPECT_LT(std::stoi(took[1].str()), 5000) << took[0];
  // A killed process lets go of its files one by one on its way out, in no
  // set order; it is gone, every lock with it, once it can be reaped.
  EXPECT_EQ(fleet.doors[0].door->wait_exit(10s), 128 + SIGKILL);
  type(3, "who");
  const std::string who = wait_for(3, "\rend");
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
  ::kill(pid(2), SIGTERM);
  // Its wait would last a minute.
  EXPECT_EQ(fleet.doors[1].door->wait_exit(10s), 0);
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
  start(2);
  type(2, "busy");
  wait_for(2, "busy\n");
  const long before_kb = resident_kb(pid(2));
  type(1, "send 10000 2");
  // Done while node 2 still reads nothing: no send waited on it.
  wait_for(1, "sent 10000 in", 60s);
  const long flooded_kb = resident_kb(pid(2));
  std::ofstream(data + "/WAKE") << "now";
  const std::string shown = wait_for(2, "m09999");
  wait_for(2, "9872 older messages were lost");
  const std::vector<int> numbers = numbers_shown(shown);
  ASSERT_EQ(numbers.size(), 128u);
  EXPECT_EQ(numbers.front(), 9872);
  EXPECT_EQ(numbers.back(), 9999);
  const long after_kb = resident_kb(pid(2));
  ASSERT_GT(before_kb, 0);
  EXPECT_LT(flooded_kb - before_kb, 1024);
  EXPECT_LT(after_kb - before_kb, 1024);
}

}  // namespace
