/*
 * Draws ANSI byte strings on an AnsiCanvas and checks the resulting cells, row count and cut flag.
 * The first tests state expected cells outright: a canvas that grows downwards past 25 rows, line
 * ends after a full row, and limits on width and height. The last test feeds the same bytes to the
 * door's own emulator on a fake machine and compares its screen memory with the canvas cell by
 * cell. The small helpers at the top do the drawing and the cell lookups for all of them.
 */
#include "tools/ansi_canvas.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "emulation/ansi_emulator.h"
#include "platform/pc.h"
#include "tests/support/fake_machine.h"

namespace {

AnsiCanvas draw(const std::string& bytes, int columns = 80) {
  AnsiCanvas canvas(columns);
  canvas.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return canvas;
}

// Rows and columns count from 0, and a cell is two bytes: the character, then its attribute.
// Nothing checks the range here, so callers must know that the row exists.
int ch(const AnsiCanvas& c, int row, int col) { return c.cells()[(row * c.columns() + col) * 2]; }
int attr(const AnsiCanvas& c, int row, int col) { return c.cells()[(row * c.columns() + col) * 2 + 1]; }

}  // namespace

TEST(AnsiCanvas, EveryRowTheFileWritesStays) {
  std::string file = "\x1b[1;33;44mTOP\x1b[0m\r\n";
  for (int i = 1; i < 60; ++i) file += "line " + std::to_string(i) + "\r\n";
  auto canvas = draw(file);
  EXPECT_EQ(canvas.rows(), 60);  // the last line end writes nothing
  EXPECT_EQ(ch(canvas, 0, 0), 'T');
  // Bold yellow is 0xE in the low half and blue is 1 in the high half, hence 0x1E.
  EXPECT_EQ(attr(canvas, 0, 0), 0x1E);
  EXPECT_EQ(ch(canvas, 59, 5), '5');
}

TEST(AnsiCanvas, CellsAndCursor) {
  struct Case {
    const char* what;
    std::string bytes;
    // These count from 0 while the escape sequences count from 1, so ESC [ 3;5H expects row 2,
    // column 4. The attribute uses the PC's colour order: ANSI 31;42, red on green, becomes 0x24.
    // Bold adds 0x08 and blink 0x80, so blue on black with both is 0x89.
    int row, col, ch, attr;
  } cases[] = {
      {"a full row then CR LF takes one row", std::string(80, 'a') + "\r\nb", 1, 0, 'b', 0x07},
      {"a full row then LF takes one row", std::string(80, 'a') + "\nb", 1, 0, 'b', 0x07},
      {"a full row wraps when text follows", std::string(80, 'a') + "b", 1, 0, 'b', 0x07},
      {"a full row, a colour, then CR LF", std::string(80, 'a') + "\x1b[0m\r\nb", 1, 0, 'b', 0x07},
      {"a second line end after a full row is a blank row", std::string(80, 'a') + "\r\n\r\nb", 2, 0, 'b', 0x07},
      {"after a full row the cursor is on the next row", std::string(80, 'a') + "\x1b[Ab", 0, 0, 'b', 0x07},
      {"CR after a full row stays on the next row", std::string(80, 'a') + "\rb", 1, 0, 'b', 0x07},
      {"a tab that fills the row wraps once", std::string(76, 'a') + "\t\r\nb", 1, 0, 'b', 0x07},
      {"absolute position", "\x1b[3;5Hx", 2, 4, 'x', 0x07},
      {"position below the screen's 25 rows", "\x1b[40;1Hx", 39, 0, 'x', 0x07},
      {"cursor moves", "\x1b[5B\x1b[10C\x1b[2A\x1b[3Dx", 3, 7, 'x', 0x07},
      {"save and restore", "ab\x1b[s\x1b[9;9H\x1b[uc", 0, 2, 'c', 0x07},
      {"colours in ANSI order", "\x1b[31;42mx", 0, 0, 'x', 0x24},
      {"bold and blink brighten", "\x1b[1;5;34;40mx", 0, 0, 'x', 0x89},
      {"colour numbers the door does not know change nothing", "\x1b[93;104mx", 0, 0, 'x', 0x07},
      {"inverse is not one of the door's", "\x1b[7mx", 0, 0, 'x', 0x07},
      {"ESC [ m changes nothing", "\x1b[1;31m\x1b[mx", 0, 0, 'x', 0x0C},
      {"reset", "\x1b[1;31m\x1b[0mx", 0, 0, 'x', 0x07},
      {"a private mode's tail is drawn", "\x1b[?7hx", 0, 2, 'x', 0x07},
      {"tab", "a\tx", 0, 8, 'x', 0x07},
      {"clear starts again", "junk\r\nmore\x1b[2Jx", 0, 0, 'x', 0x07},
      {"form feed starts again", "junk\r\nmore\fx", 0, 0, 'x', 0x07},
      {"erase to end of row", "abcdef\x1b[1;3H\x1b[K", 0, 3, ' ', 0x07},
      {"control codes are glyphs", "\x03", 0, 0, 0x03, 0x07},
      {"backspace at column 1 goes to the end of the row above", "\r\n\x08x", 0, 79, 'x', 0x07},
  };
  for (const Case& c : cases) {
    auto canvas = draw(c.bytes);
    // This must stop the test, because the lookups below would read outside the cells if the row
    // had never been written.
    ASSERT_GT(canvas.rows(), c.row) << c.what;
    EXPECT_EQ(ch(canvas, c.row, c.col), c.ch) << c.what;
    EXPECT_EQ(attr(canvas, c.row, c.col), c.attr) << c.what;
  }
  // Clearing takes back the rows already written, and a line end after a full row adds none, so
  // both leave one row.
  EXPECT_EQ(draw("junk\r\nmore\x1b[2Jx").rows(), 1);
  EXPECT_EQ(draw(std::string(80, 'a') + "\r\n").rows(), 1);
}

TEST(AnsiCanvas, WideFilesAndHostileOnes) {
  auto wide = draw(std::string(150, '-') + "x", 160);
  EXPECT_EQ(wide.rows(), 1);
  EXPECT_EQ(ch(wide, 0, 150), 'x');
  // A move of 200 columns stops at the last one, index 159.
  auto wide_right = draw("\x1b[200Cx", 160);
  EXPECT_EQ(ch(wide_right, 0, 159), 'x');

  // The line feeds run past the row limit, so the x is dropped and cut() reports it. The far
  // cursor position is then held to the last row and column, where the y still lands.
  auto tall = draw(std::string(AnsiCanvas::MAX_ROWS + 100, '\n') + "x\x1b[9999;9999Hy");
  EXPECT_EQ(tall.rows(), AnsiCanvas::MAX_ROWS);
  EXPECT_TRUE(tall.cut());
  EXPECT_EQ(ch(tall, AnsiCanvas::MAX_ROWS - 1, 79), 'y');
  // A tab past the last row has nowhere to go and must not wait for room.
  auto tab_past_the_end = draw(std::string(AnsiCanvas::MAX_ROWS - 1, '\n') + "x\n\tz");
  EXPECT_TRUE(tab_past_the_end.cut());
  EXPECT_EQ(tab_past_the_end.rows(), AnsiCanvas::MAX_ROWS);
  EXPECT_EQ(ch(tab_past_the_end, AnsiCanvas::MAX_ROWS - 1, 0), 'x');
  // The last row filled, its line end only: nothing was dropped.
  EXPECT_FALSE(draw(std::string(AnsiCanvas::MAX_ROWS - 1, '\n') + "x\r\n").cut());

  EXPECT_EQ(draw("x", 100000).columns(), AnsiCanvas::MAX_COLUMNS);
  // The next tab stop lies beyond a three-column row, so the tab only fills that row and the c
  // starts the next.
  auto narrow = draw("ab\tc", 3);
  EXPECT_EQ(ch(narrow, 1, 0), 'c');
  // A byte that does not fit ends the sequence: the 0x01 is swallowed and the x is drawn plainly.
  // The tail of the second sequence appears as text, and its 1m brightens nothing.
  auto broken = draw("\x1b[31\x01x\x1b[;;1mz");
  EXPECT_EQ(ch(broken, 0, 0), 'x');
  EXPECT_EQ(ch(broken, 0, 1), ';');
  EXPECT_EQ(attr(broken, 0, 4), 0x07);
}

// The canvas and the door's screen read every sequence alike: the same bytes
// leave the same cells on both (nothing here scrolls the door's screen or
// fills a row to its end).
TEST(AnsiCanvas, ReadsEverySequenceAsTheDoorsScreen) {
  // Some literals are split because a hex escape takes every hex digit that follows: unsplit,
  // "\x1b" "A" would be read as one number. The string with a NUL inside needs its length given,
  // or it would end there.
  const std::string inputs[] = {
      "\x1b[?7hx",        "\x1b[7mx",         "\x1b[93;104mx",  "\x1b[1;31m\x1b[mx", "\x1b" "Ax",
      "\x1b\x1b[Cx",      "\x1b[31\x01x",     "\x1b[;;1mz",     "ab\x7f" "c",        std::string("a\0b", 3),
      "junk\fx",          "\x1b[5;5fx",       "abc\x1b[0Kx",    "abcdef\x1b[1;3H\x1b[2Kx",
      "\x1b[s\x1b[5;5H\x1b[6nx",              "\tx\tx",         "abc\x1b[2Dx",       "\x1b[65537Cx",
      "\x1b[99999;99999Hy", "\x1b[5;10H\x1b[1Kx", "\x1b[1;33;44mA\x1b[5;37mB\x1b[0mC", "\x1b[12;Hx",
      "\x1b[3;4;5Hx",     "\x1b[5;H\x1b[5Hx", "a\x1b[Kb\x1b[sc\x1b[10;10Hd\x1b[ue", "\x1b[" + std::string(252, '0') + "5Cx",
      "\r\n\x08x",        "\x1b[2;3Jx",       "a\x1b[Zb\x1b[\xb5" "c",
  };
  testing_support::FakeMachine machine;
  for (const std::string& input : inputs) {
    // The screen, cursor and colours are globals that outlive each input, so they are put back to
    // what a new canvas starts with: blanks in grey on black, cursor at the top left. The emulator
    // is new each time too, so an unfinished sequence cannot leak into the next input.
    UIINITIALIZE();
    UIFILL(1, 1, 25, 80, ' ', 7);
    UICURSORMOVE(1, 1);
    UIFORE = 7;
    UIBACK = 0;
    KZANSIEMULATORCLASS emulator;
    for (char c : input) emulator.PUTC(static_cast<std::uint8_t>(c));
    const auto* screen = static_cast<const std::uint8_t*>(MK_FP(UIDISPLAYSEG, UIDISPLAYOFF));

    const AnsiCanvas canvas = draw(input);
    // Only the first 23 of the 25 filled rows are compared; whatever lands lower is ignored on
    // both sides.
    for (int row = 0; row < 23; ++row) {
      for (int col = 0; col < 80; ++col) {
        const std::uint8_t* door = screen + (row * 80 + col) * 2;
        // The canvas has only the rows that were reached, so a missing one counts as the blanks
        // UIFILL left on the door's screen.
        const bool written = row < canvas.rows();
        const int canvas_ch = written ? ch(canvas, row, col) : ' ';
        const int canvas_attr = written ? attr(canvas, row, col) : 0x07;
        // The first differing cell ends the test, named by row and column from 1. The int{} casts
        // print the door's bytes as numbers, not as characters.
        ASSERT_TRUE(door[0] == canvas_ch && door[1] == canvas_attr)
            << "after " << testing::PrintToString(input) << ", row " << row + 1 << " column " << col + 1
            << ": the door shows " << int{door[0]} << "/" << int{door[1]} << ", the canvas " << canvas_ch << "/"
            << canvas_attr;
      }
    }
  }
}
