// A fresh data folder for each test, removed afterwards, and what the
// tests plant in it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "nodes/nodes.h"

namespace nodes_test {

// The key follows the alias, so who(1, "Ada") has "key-Ada" and tests can tell callers apart by
// either.
inline nodes::Identity who(int node, const std::string& alias, const std::string& board = "Quellix Test BBS") {
  return {node, board, alias, "key-" + alias};
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct InDataFolder : ::testing::Test {
  std::string path;     // the data folder
  std::string outside;  // a file beside it that nothing may touch
  nodes::DataFolder folder;

  void SetUp() override {
    std::string pattern = testing::TempDir() + "nodes_XXXXXX";
    // mkdtemp writes the chosen name back into the pattern, so the paths built below must come
    // after it.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    path = pattern + "/data";
    ASSERT_EQ(mkdir(path.c_str(), 0770), 0);
    outside = pattern + "/precious";
    write_text(outside, "precious");
    ASSERT_TRUE(folder.open(path).ok());
  }
  void TearDown() override {
    folder = nodes::DataFolder{};
    // Dropping the five characters of "/data" leaves the parent folder, so the outside file goes
    // too.
    std::system(("rm -rf '" + path.substr(0, path.size() - 5) + "'").c_str());
  }
  // Shows whether something wrote through a planted link.
  bool outside_untouched() const { return file_text(outside) == "precious"; }
  // The caller owns the door: destroying the pointer is how it leaves.
  std::unique_ptr<nodes::Node> join(const nodes::Identity& identity) {
    std::string error;
    auto node = nodes::Node::join(identity, path, error);
    EXPECT_TRUE(node) << error;
    return node;
  }
};

}  // namespace nodes_test
