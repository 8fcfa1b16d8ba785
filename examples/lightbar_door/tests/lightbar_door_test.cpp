// The lightbar menu under the caller's keys: which entry is lit after each
// run of keys (in the ANSI and the VT100 application forms, as terminals
// send them), and what a pick does.
#include <testing/gtest.h>

#include <string>
#include <vector>

namespace {

using doortest::Key;

// The menu's entries are on rows 6, 8, 10 and 12 from column 28; the lit
// one is white on blue.
constexpr int LIT = 0x1F, UNLIT = 0x07;
int row_of(int entry) { return 6 + entry * 2; }

class LightbarDoor : public doortest::DoorTest {
 protected:
  doortest::Door& menu() {
    doortest::Door& door = start(doortest::program(LIGHTBAR_DOOR));
    EXPECT_TRUE(door.wait_for_text("Leave the door"));
    return door;
  }
  static bool lit(const doortest::Door& door, int entry) {
    return door.screen().cell(row_of(entry), 28).attribute == LIT;
  }
};

TEST_F(LightbarDoor, KeysMoveTheBar) {
  const struct {
    const char* keys;  // as the caller's terminal sends them
    int lit;
  } cases[] = {
      {"", 0},
      {"\x1b[B", 1},
      {"\x1bOB\x1bOB", 2},            // VT100 application mode
      {"\x1b[A", 3},                  // up from the first wraps to the last
      {"\x1b[B\x1b[B\x1b[B\x1b[B", 0},  // down past the last wraps to the first
      {"\x1b[F", 3},                  // End
      {"\x1b[F\x1b[H", 0},            // Home
      {"\x1b[4~", 3},                 // End, the VT220 form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    doortest::Door& door = menu();
    door.type(c.keys);
    ASSERT_TRUE(door.wait_until([&] { return lit(door, c.lit); }, "entry " + std::to_string(c.lit) + " lit"));
    for (int other = 0; other < 4; ++other) {
      if (other != c.lit) EXPECT_EQ(door.screen().cell(row_of(other), 28).attribute, UNLIT) << other;
    }
  }
}

TEST_F(LightbarDoor, EnterAndFirstLettersPickAndTheLastEntryLeaves) {
  doortest::Door& door = menu();
  door.press(Key::Down, 2);
  door.press(Key::Enter);
  ASSERT_TRUE(door.wait_for_text("You picked \"See the high scores\". Press a key..."));
  door.type("x");
  ASSERT_TRUE(door.wait_until([&] { return !door.screen().contains("You picked"); }, "the menu again"));
  door.type("p");
  ASSERT_TRUE(door.wait_for_text("You picked \"Play a round\"."));
  door.type("x");
  ASSERT_TRUE(door.wait_until([&] { return !door.screen().contains("You picked"); }, "the menu again"));
  door.press(Key::Up);
  door.press(Key::Enter);
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
}

}  // namespace
