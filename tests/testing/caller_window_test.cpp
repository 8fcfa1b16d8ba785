// The caller's window as the door learns it without asking the caller: a
// pty's size (raw or cooked, and again after a resize), LINES and COLUMNS,
// BBSDEV.DRP's columns and rows. And the presets of the boards whose drop
// files say less than they did: Quellix greets the caller on a screen of
// their size, a door that lays out for the window fills it, and a key ends
// either with its status.
#include <gtest/gtest.h>

#include <string>

#include "door_kit/doorkit.h"
#include "testing/gtest.h"

namespace {

using doortest::Door;
using doortest::DropFile;
using doortest::LineKind;

// Lays its screen out for the caller's window: the greeting centred on the
// middle row, the size at the start of the last. A space lays it out again;
// any other key ends it with that key's code.
int window_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  for (;;) {
    KZCALLERSIZE();
    KZCLRSCR();
    const std::string hello = "Hello, " + std::string(KZUSERNAME) + "!";
    KZGOTOXY((KZCALLERCOLUMNS - static_cast<int>(hello.size())) / 2 + 1, KZCALLERROWS / 2);
    KZPUTS(hello.c_str());
    KZGOTOXY(1, KZCALLERROWS);
    KZPRINTF("%d x %d", KZCALLERCOLUMNS, KZCALLERROWS);
    const int key = KZGETCH();
    if (key != ' ') return key;
  }
}

std::string size_text(int rows, int columns) { return std::to_string(columns) + " x " + std::to_string(rows); }

class CallerWindow : public doortest::DoorTest {
 protected:
  // The window door laid out for `rows` x `columns` on the caller's screen.
  static bool laid_out_for(Door& door, int rows, int columns, const std::string& name = "Jane Caller") {
    const std::string hello = "Hello, " + name + "!";
    return door.wait_until(
        [&] {
          return door.screen().row_text(rows) == size_text(rows, columns) &&
                 door.screen().row_text(rows / 2) ==
                     std::string(static_cast<std::size_t>(columns - static_cast<int>(hello.size())) / 2, ' ') + hello;
        },
        "the screen laid out for " + size_text(rows, columns));
  }
};

TEST_F(CallerWindow, APtyGivesItsSizeRawOrCookedAndItsNewSizeAfterAResize) {
  for (const LineKind kind : {LineKind::pty_raw, LineKind::pty_cooked}) {
    SCOPED_TRACE(doortest::line_kind_name(kind));
    Door& door = start(doortest::entry(window_door).line(kind).size(50, 132));
    ASSERT_TRUE(laid_out_for(door, 50, 132));
    door.resize(30, 100);
    door.type(" ");
    ASSERT_TRUE(laid_out_for(door, 30, 100));
    door.type("q");
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 'q'));
  }
}

// A socket knows no window: the board's word for it, first LINES and
// COLUMNS, then BBSDEV.DRP's.
TEST_F(CallerWindow, OnASocketTheEnvironmentThenTheDropFile) {
  const struct {
    const char* what;
    DropFile drop;
    int rows, columns;
  } cases[] = {
      {"LINES and COLUMNS", DropFile::door32_sys().environment("LINES", "40").environment("COLUMNS", "120"), 40, 120},
      {"BBSDEV.DRP", DropFile::bbsdev_drp().window(43, 90), 43, 90},
      {"LINES and COLUMNS over BBSDEV.DRP",
       DropFile::bbsdev_drp().window(43, 90).environment("LINES", "40").environment("COLUMNS", "120"), 40, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door& door = start(doortest::entry(window_door).line(LineKind::raw_socket).size(c.rows, c.columns).drop(c.drop));
    ASSERT_TRUE(laid_out_for(door, c.rows, c.columns));
    door.type("q");
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 'q'));
  }
}

// ENiGMA½ starts the door on a pty sized to the caller and says COM0: or
// descriptor -1, or writes BBSDEV.DRP; ViSiON/3 says local on descriptor 0,
// with the socket on 3 and the caller's window in LINES and COLUMNS.
TEST_F(CallerWindow, EachBoardPresetGreetsTheCallerAtTheirSizeAndAKeyEndsTheDoor) {
  const struct {
    const char* what;
    DropFile drop;
    LineKind line;
    int rows, columns;
    const char* said;  // on the door's standard error, if anything
  } presets[] = {
      {"ENiGMA DOOR.SYS COM0:", DropFile::enigma_door_sys(), LineKind::pty_cooked, 50, 132, nullptr},
      {"ENiGMA DOOR32.SYS 2/-1", DropFile::enigma_door32_sys(), LineKind::pty_cooked, 50, 132,
       "line 2: descriptor -1 is not open; COM1 is wired, so the door uses that line"},
      {"ENiGMA BBSDEV.DRP", DropFile::enigma_bbsdev_drp(), LineKind::pty_cooked, 50, 132, nullptr},
      {"ViSiON/3 DOOR32.SYS 0/0", DropFile::vision3_door32_sys(30, 100), LineKind::raw_socket, 30, 100, nullptr},
  };
  for (const auto& p : presets) {
    SCOPED_TRACE(p.what);
    const doortest::DoorOptions options = doortest::DoorOptions().drop(p.drop).line(p.line).size(p.rows, p.columns);

    Door& quellix = start(doortest::DoorOptions(options).program(QUELLIX_BINARY_DIR "/quellix"));
    ASSERT_TRUE(quellix.wait_for_text("Please try again later!"));
    EXPECT_TRUE(doortest::RowIs(quellix.screen(), 9, std::string(24, ' ') + "Sorry... Jane Caller"));
    EXPECT_TRUE(doortest::RowIs(quellix.screen(), 11, std::string(26, ' ') + "Please try again later!"));
    if (p.said) {
      EXPECT_TRUE(quellix.wait_for_message(p.said));
    }
    quellix.type("k");
    EXPECT_TRUE(doortest::ExitedWith(quellix.wait_for_exit(), 'k'));

    Door& laid_out = start(doortest::DoorOptions(options).entry(window_door));
    ASSERT_TRUE(laid_out_for(laid_out, p.rows, p.columns));
    laid_out.type("k");
    EXPECT_TRUE(doortest::ExitedWith(laid_out.wait_for_exit(), 'k'));
  }
}

}  // namespace
