// The caller's terminal as the kit plays it: a window of any size that the
// door learns from its line or an ANSI terminal's answer, and a UTF-8
// terminal that shows code page 437 as its characters.
#include <gtest/gtest.h>

#include <string>

#include "door_kit/doorkit.h"
#include "testing/gtest.h"

namespace {

using doortest::LineKind;

int box_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  KZPRINTF("\xC9\xCD\xBB caf\x82 \xB0\xB1\xB2");
  return KZGETCH();
}

class CallerTerminal : public doortest::DoorTest {};

// The door learns the window from the line (a telnet client's report, the
// rlogin client's message through quellix-serve, the page's size, telnet
// inside WebSocket frames) or from a raw terminal's answer, and again after
// a resize, which never reaches the door as keys.
TEST_F(CallerTerminal, TheDoorLearnsTheWindowAndItsChangesAndAResizeIsNoKey) {
  for (const LineKind line :
       {LineKind::telnet_socket, LineKind::raw_socket, LineKind::rlogin, LineKind::web_page, LineKind::websocket}) {
    SCOPED_TRACE(doortest::line_kind_name(line));
    doortest::Door& door = start(doortest::program(QUELLIX_BINARY_DIR "/tests/caller_size_door")
                                     .line(line)
                                     .size(50, 132)
                                     .env("SIZE_DOOR_ASKS", line == LineKind::raw_socket ? "1" : "0"));
    // A telnet client reports its window when the door asks, which may be
    // after the door's first look: the next key shows it.
    ASSERT_TRUE(door.wait_for_text("keys 0"));
    door.type("x");
    ASSERT_TRUE(door.wait_for_text("size 132x50 keys 1"));
    door.resize(30, 100);
    door.type("x");
    ASSERT_TRUE(door.wait_for_text("size 100x30 keys 2"));
    door.type("q");
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 2));
  }
}

TEST_F(CallerTerminal, CodePage437ReachesEitherTerminalAsItsGlyphs) {
  for (const doortest::Charset charset : {doortest::Charset::cp437, doortest::Charset::utf8}) {
    SCOPED_TRACE(charset == doortest::Charset::utf8 ? "UTF-8" : "code page 437");
    doortest::Door& door = start(doortest::entry(box_door).line(LineKind::raw_socket).charset(charset));
    ASSERT_TRUE(door.wait_for_text("╔═╗ café ░▒▓"));
    EXPECT_EQ(door.screen().cell(1, 1).cp437, 0xC9);
    EXPECT_EQ(door.screen().cell(1, 8).cp437, 0x82);
    // What the caller types comes in its own set.
    door.type("é");
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0x82));
  }
}

}  // namespace
