// The caller's terminal as the kit plays it: a window of any size that the
// door learns over telnet and from an ANSI terminal's answer, and a UTF-8
// terminal that shows code page 437 as its characters.
#include <gtest/gtest.h>

#include <string>

#include "door_kit/doorkit.h"
#include "testing/gtest.h"

namespace {

using doortest::LineKind;

// Shows the window its caller's line reports, or its terminal answers.
std::function<int(int, char**)> size_door(bool ask) {
  return [ask](int argc, char** argv) {
    KZINITIALIZE(argc, argv);
    for (;;) {
      const int known = ask ? KZASKCALLERSIZE() : KZCALLERSIZE();
      KZPRINTF("\r%s %dx%d ", known ? "size" : "none", KZCALLERCOLUMNS, KZCALLERROWS);
      if (KZGETCH() == 'q') return 0;
    }
  };
}

int box_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  KZPRINTF("\xC9\xCD\xBB caf\x82 \xB0\xB1\xB2");
  return KZGETCH();
}

class CallerTerminal : public doortest::DoorTest {};

TEST_F(CallerTerminal, TheDoorLearnsTheWindowAndItsChanges) {
  for (const LineKind line : {LineKind::telnet_socket, LineKind::raw_socket}) {
    SCOPED_TRACE(doortest::line_kind_name(line));
    doortest::Door& door = start(doortest::entry(size_door(line == LineKind::raw_socket)).line(line).size(50, 132));
    // A telnet client reports its window when the door asks, which may be
    // after the door's first look: the next key shows it.
    ASSERT_TRUE(door.wait_for_text("x"));
    door.type("x");
    ASSERT_TRUE(door.wait_for_text("size 132x50"));
    door.resize(30, 100);
    door.type("x");
    ASSERT_TRUE(door.wait_for_text("size 100x30"));
    door.type("q");
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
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
