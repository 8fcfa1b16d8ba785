// Golden screens: the caller's text screen against its file, and the
// RIPscrip screen drawn by quellix-render against a PNG; a difference is a
// failure that says where, with what was seen written beside the file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door_kit/doorkit.h"
#include "testing/gtest.h"

namespace {

const std::string GOLDEN = QUELLIX_SOURCE_DIR "/tests/testing/golden";

// The lambda keeps its own copy of the bytes, since the door runs it after this function has
// returned. KZGETCH holds the finished screen still while the test compares it.
std::function<int(int, char**)> showing(std::string bytes) {
  return [bytes](int argc, char** argv) {
    KZINITIALIZE(argc, argv);
    KZPUTS(bytes.c_str());
    return KZGETCH();
  };
}

// A scene in RIPscrip: a filled box and a line across it.
const std::string SCENE = "!|c0E|B00000H0H|S010F|B0A0A1E1E|c0C|L00001H1H\r\n";

class Golden : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kit failures are collected here instead of failing the test, so a mismatch can be provoked
    // and its message read.
    doortest::set_failure_reporter([this](const std::string& message) { failures.push_back(message); });
  }
  // The reporter above captures this fixture, so it must be replaced before the fixture is
  // destroyed.
  void TearDown() override { doortest::report_to_googletest(); }
  std::vector<std::string> failures;
};

TEST_F(Golden, TheTextScreenMatchesItsFileAndADifferenceSaysWhere) {
  {
    doortest::Door door(doortest::entry(showing("\x1b[2J\x1b[5;10H\x1b[1;33;44mGolden\x1b[0m")));
    ASSERT_TRUE(door.wait_for_text("Golden"));
    EXPECT_TRUE(door.matches_golden(GOLDEN + "/text.screen"));
    EXPECT_TRUE(failures.empty()) << failures[0];
  }
  // The mismatch below writes its .actual file beside the golden file, so it works on a copy
  // outside the source tree.
  const std::string copy = testing::TempDir() + "text.screen";
  std::filesystem::copy_file(GOLDEN + "/text.screen", copy, std::filesystem::copy_options::overwrite_existing);
  // Background 41 replaces 44, so bright yellow on blue (1E) becomes bright yellow on red (4E).
  // The six letters from column 10 give the expected "5: 10-15=4E".
  doortest::Door door(doortest::entry(showing("\x1b[2J\x1b[5;10H\x1b[1;33;41mGolden\x1b[0m")));
  ASSERT_TRUE(door.wait_for_text("Golden"));
  EXPECT_FALSE(door.matches_golden(copy));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("5: 10-15=4E"), std::string::npos) << failures[0];
  EXPECT_TRUE(std::filesystem::exists(copy + ".actual"));
}

TEST_F(Golden, TheRipscripScreenMatchesItsPicture) {
  {
    doortest::Door door(doortest::entry(showing(SCENE + "done")));
    ASSERT_TRUE(door.wait_for_text("done"));
    EXPECT_TRUE(door.matches_golden_rip(GOLDEN + "/scene.png"));
    EXPECT_TRUE(failures.empty()) << failures[0];
  }
  const std::string copy = testing::TempDir() + "scene.png";
  std::filesystem::copy_file(GOLDEN + "/scene.png", copy, std::filesystem::copy_options::overwrite_existing);
  // Only the box's last coordinate differs: 0I instead of 0H, which is 18 instead of 17 in
  // RIPscrip's base 36.
  doortest::Door door(doortest::entry(showing("!|c0E|B00000H0I|S010F|B0A0A1E1E|c0C|L00001H1H\r\ndone")));
  ASSERT_TRUE(door.wait_for_text("done"));
  EXPECT_FALSE(door.matches_golden_rip(copy));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("differs"), std::string::npos) << failures[0];
}

}  // namespace
