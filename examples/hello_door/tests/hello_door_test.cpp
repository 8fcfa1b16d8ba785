// The hello door as its caller meets it: the greeting, the wish, the time
// left as the clock moves, and the key that ends it.
#include <testing/gtest.h>

namespace {

using doortest::Key;

// Each test waits for the wish prompt before going on: it is the last text printed before KZGETS
// blocks, so the whole greeting is on the screen by then.
class HelloDoor : public doortest::DoorTest {
 protected:
  doortest::Door& hello() { return start(doortest::program(HELLO_DOOR)); }
};

TEST_F(HelloDoor, GreetsTheCallerAndGrantsTheWish) {
  doortest::Door& door = hello();
  ASSERT_TRUE(door.wait_for_text("What would you wish for?"));
  EXPECT_TRUE(doortest::RowIs(door.screen(), 1, "Hello, Jane! Welcome to Quellix Test BBS."));
  // The attribute holds the background in its high four bits and the foreground in its low four,
  // so KZSETCOLOR(11, 0) gives 0x0B.
  EXPECT_TRUE(doortest::CellIs(door.screen(), 1, 1, "H", 0x0B));  // light cyan
  door.type("a pony\r");
  ASSERT_TRUE(door.wait_for_text("May \"a pony\" come true. You have 60 minutes left."));
  door.press(Key::Enter);
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
}

TEST_F(HelloDoor, BackspaceMendsTheWish) {
  doortest::Door& door = hello();
  ASSERT_TRUE(door.wait_for_text("What would you wish for?"));
  door.type("a pont");
  // Takes the t off "a pont", so the y typed next makes "a pony".
  door.press(Key::Backspace);
  door.type("y\r");
  EXPECT_TRUE(door.wait_for_text("May \"a pony\" come true."));
}

TEST_F(HelloDoor, TimeLeftIsWhatTheClockLeaves) {
  doortest::Door& door = hello();
  ASSERT_TRUE(door.wait_for_text("What would you wish for?"));
  // The clock has to move before the \r is typed: the door calls KZTIMELEFT once KZGETS returns,
  // and 60 - 15 leaves 45.
  door.clock().advance_minutes(15);
  door.type("more time\r");
  EXPECT_TRUE(door.wait_for_text("You have 45 minutes left."));
}

TEST_F(HelloDoor, TheGreetingLooksAsItAlwaysHas) {
  doortest::Door& door = hello();
  ASSERT_TRUE(door.wait_for_text("What would you wish for?"));
  EXPECT_TRUE(door.matches_golden(GOLDEN_DIR "/greeting.screen"));
}

}  // namespace
