// The text window: ANSI subset as a table of cursor and colour results, then
// glyph cells, scrolling and the text commands of RIP lines as pixels.
#include <gtest/gtest.h>

#include <functional>

#include "door_kit/doorkit.h"
#include "tests/emulation/rip/rip_fixture.h"

namespace {

using rip_testing::lit;
using rip_testing::pixel;
using rip_testing::RipTest;
using rip_testing::screen_now;

struct AnsiCase {
  const char* name;
  std::string input;
  int column, row;
  int fore = 7, back = 0;
  int start_column = 3, start_row = 2;
};

std::ostream& operator<<(std::ostream& out, const AnsiCase& c) { return out << c.name; }

class Ansi : public RipTest, public ::testing::WithParamInterface<AnsiCase> {};

INSTANTIATE_TEST_SUITE_P(
    Rip, Ansi,
    ::testing::Values(
        AnsiCase{"RowOnly", "\x1b[5H", 0, 4},
        AnsiCase{"SemicolonWithoutColumnDoesNothing", "\x1b[5;H", 3, 2},
        AnsiCase{"ZeroZeroIsAboveAndLeft", "\x1b[0;0H", -1, -1},
        AnsiCase{"RowAndColumnClampedAtFarEdge", "\x1b[99;99F", 79, 42},
        AnsiCase{"HomeThenText", "\x1b[Hello", 4, 0},
        AnsiCase{"UpOne", "\x1b[A", 3, 1},
        AnsiCase{"UpPastTheTop", "\x1b[7A", 3, -5},
        AnsiCase{"DownClamped", "\x1b[99B", 3, 42},
        AnsiCase{"RightClamped", "\x1b[99C", 79, 2},
        AnsiCase{"LeftPastTheEdge", "\x1b[5D", -2, 2},
        AnsiCase{"SaveMoveRestore", "\x1b[s\x1b[9;9H\x1b[u", 3, 2},
        AnsiCase{"SaveWithParameterDoesNothing", "\x1b[1s\x1b[9;9H\x1b[u", 0, 0},
        AnsiCase{"StatusReportStays", "\x1b[6n", 3, 2},
        AnsiCase{"BareMAndJDoNothing", "\x1b[m\x1b[J", 3, 2},
        AnsiCase{"BoldRed", "\x1b[1;31m", 3, 2, 12, 0},
        AnsiCase{"BlinkOnlyBackgroundBit", "\x1b[5m", 3, 2, 7, 8},
        AnsiCase{"ColoursKeepIntensity", "\x1b[1;5;32;44m", 3, 2, 10, 9},
        AnsiCase{"EmptyParameterResets", "\x1b[1;31;m", 3, 2, 7, 0},
        AnsiCase{"UnknownFinalIgnored", "\x1b[31z", 3, 2},
        AnsiCase{"EscapeOtherShowsGlyph", "\x1bX", 5, 2},
        AnsiCase{"EscapeAtLastColumnWraps", "\x1bX", 1, 3, 7, 0, 79, 2},
        AnsiCase{"TabFromEight", "\t", 16, 2, 7, 0, 8, 2},
        AnsiCase{"TabAlwaysMoves", "\t", 8, 2, 7, 0, 0, 2},
        AnsiCase{"BackspaceAtZero", "\b", 0, 2, 7, 0, 0, 2},
        AnsiCase{"Backspace", "\b", 2, 2},
        AnsiCase{"BellNothing", "\a", 3, 2},
        AnsiCase{"LineFeedKeepsColumn", "\n", 3, 3},
        AnsiCase{"FormFeedHomesAndResetsColours", "\x1b[1;31m\f", 0, 0},
        AnsiCase{"ClearScreen", "\x1b[2J", 0, 0},
        AnsiCase{"OverlongParametersAbandoned", "\x1b[" + std::string(1030, '1') + "H", 3 + 9, 2}));

TEST_P(Ansi, CursorAndColours) {
  const AnsiCase& c = GetParam();
  rip.TEXTWINDOWCURSORMOVE(static_cast<std::int16_t>(c.start_column), static_cast<std::int16_t>(c.start_row));
  feed(c.input);
  EXPECT_EQ(rip.TEXTCOLUMN, c.column);
  EXPECT_EQ(rip.TEXTROW, c.row);
  EXPECT_EQ(rip.TEXTFORE, c.fore);
  EXPECT_EQ(rip.TEXTBACK, c.back);
  EXPECT_EQ(rip.COMMANDLENGTH, 0);
}

TEST_F(RipTest, ClearScreenSequenceLeavesNonAnsiParsingOffFormFeedSetsIt) {
  feed("ab\x1b[2J");
  EXPECT_EQ(rip.NONANSIPARSING, 0);
  feed("ab\f");
  EXPECT_EQ(rip.NONANSIPARSING, 1);
  EXPECT_EQ(lit(screen_now(), 0, 0, 639, 6), 0);  // cleared, nothing above the cursor line
}

// Every pixel of cell (column, row) of the default window shows `code`.
void expect_cell_8x8(const RIPEMULATORCLASS& rip, int column, int row, std::uint8_t code, int fore,
                     int back) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool on = rip.FONTDATA[code * 8 + y] & (0x80 >> x);
      ASSERT_EQ(pixel(column * 8 + x, row * 8 + y), on ? fore : back) << "pixel " << x << "," << y;
    }
}

TEST_F(RipTest, GlyphCellsRepaintEveryPixelBackgroundLowThreeBits) {
  // Light red on blue; background 9 shows as 1.
  feed("\x1b[1;5;31;44m" "A");
  expect_cell_8x8(rip, 0, 0, 'A', 12, 1);
  // A control code shows the font's picture for it.
  feed("\x01");
  expect_cell_8x8(rip, 1, 0, 1, 12, 1);
  // The cursor is drawn under the next cell in colour 15.
  EXPECT_EQ(pixel(16, 7), 15);
  EXPECT_EQ(pixel(23, 7), 15);
  EXPECT_EQ(pixel(24, 7), 0);
}

TEST_F(RipTest, SevenWideCellsDropBitZero) {
  feed("!|w00002I1611\n");  // 91 x 43 cells of 7 x 8
  ASSERT_EQ(rip.TEXTCHARWIDTH(), 7);
  // A glyph with every bit set, bit 0 included, which must not show.
  for (int y = 0; y < 8; ++y) rip.FONTDATA[2048 + 219 * 8 + y] = 0xFF;
  feed("\xdb");
  for (int x = 0; x < 7; ++x) EXPECT_EQ(pixel(x, 3), 7) << x;
  EXPECT_EQ(pixel(7, 3), 0);  // bit 0 of the glyph is the next cell's pixel, not drawn
  feed("\xdb");
  for (int x = 7; x < 14; ++x) EXPECT_EQ(pixel(x, 3), 7) << x;
  EXPECT_EQ(pixel(14, 3), 0);
}

// Cells wholly on the screen are painted eight pixels at a time, cells
// across its right or bottom edge a pixel at a time, and a row of spaces
// (erasing, scrolling) as one run; all must show the glyph's bits and
// nothing else, in every size.
TEST_F(RipTest, GlyphCellsOfEverySizeShowTheirBitsAndStopAtTheScreensEdges) {
  struct Size {
    int size, width, height, offset, row_bytes;
  } sizes[] = {{0, 8, 8, 0, 1}, {1, 7, 8, 2048, 1}, {2, 8, 14, 4096, 1}, {3, 7, 14, 7680, 1}, {4, 16, 14, 11264, 2}};
  for (const Size& z : sizes) {
    for (std::uint8_t code : {std::uint8_t{0xB7}, std::uint8_t{' '}})
      for (int i = 0; i < z.height * z.row_bytes; ++i)
        rip.FONTDATA[z.offset + code * z.height * z.row_bytes + i] = static_cast<std::uint8_t>(0x5A ^ (i * 37) ^ code);
    const int last_column = (pc::EGA_WIDTH - 1) / z.width, last_row = (pc::EGA_HEIGHT - 1) / z.height;
    // Paints cells first..last of `row` with `code` over a patterned screen
    // and compares every pixel.
    const auto check = [&](int first, int last, int row, std::uint8_t code, const std::function<void()>& paint) {
      std::uint8_t* fb = pc::ega_pixels();
      for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i) fb[i] = static_cast<std::uint8_t>(i % 13);
      const rip_testing::Screen before = screen_now();
      paint();
      for (int y = 0; y < pc::EGA_HEIGHT; ++y)
        for (int x = 0; x < pc::EGA_WIDTH; ++x) {
          const int column = x / z.width, gx = x % z.width, gy = y - row * z.height;
          int expected = before[y * pc::EGA_WIDTH + x];
          if (column >= first && column <= last && gy >= 0 && gy < z.height) {
            const std::uint8_t* bytes = &rip.FONTDATA[z.offset + (code * z.height + gy) * z.row_bytes];
            const unsigned bits = z.row_bytes == 2 ? (bytes[0] << 8 | bytes[1]) : bytes[0] << 8;
            expected = (bits & (0x8000u >> gx)) ? 13 : 2;
          }
          ASSERT_EQ(pixel(x, y), expected) << "size " << z.size << ", cells " << first << "-" << last << " of row "
                                           << row << ", pixel " << x << "," << y;
        }
    };
    rip.SETTEXTWINDOW(0, 0, 100, 100, 1, static_cast<std::int16_t>(z.size));
    rip.TEXTFORE = 13;
    rip.TEXTBACK = 10;  // shows as 2
    rip.CURSORSHOWN = 2;  // neither shown nor hidden: the cursor stays out of the way
    const int cells[][2] = {{0, 0}, {3, 5}, {last_column, 2}, {4, last_row}, {last_column, last_row}};
    for (const auto& cell : cells)
      check(cell[0], cell[0], cell[1], 0xB7, [&] {
        rip.DISPLAYTEXTCHAR(static_cast<std::int16_t>(cell[0]), static_cast<std::int16_t>(cell[1]), 0xB7);
      });
    for (int row : {1, last_row}) {
      rip.TEXTCOLUMN = 3;
      rip.TEXTROW = static_cast<std::int16_t>(row);
      check(3, last_column, row, ' ', [&] { feed("\x1b[K"); });  // a window reaching past the screen
    }
    rip.SETTEXTWINDOW(2, 0, 11, 100, 0, static_cast<std::int16_t>(z.size));  // ten columns, no wrap
    rip.TEXTFORE = 13;
    rip.TEXTBACK = 10;
    rip.TEXTCOLUMN = 3;
    rip.TEXTROW = 1;
    check(5, 11, 1, ' ', [&] { feed("\x1b[K"); });
  }
}

TEST_F(RipTest, NoWrapLeavesTextPastTheEdgeUndrawn) {
  feed("!|w0000040000\n");  // five columns, one row, no wrap
  feed("abcdefgh");
  EXPECT_EQ(rip.TEXTCOLUMN, 8);
  EXPECT_EQ(rip.TEXTROW, 0);
  EXPECT_EQ(lit(screen_now(), 40, 0, 639, 6), 0);
  EXPECT_GT(lit(screen_now(), 0, 0, 39, 6), 0);
}

TEST_F(RipTest, WideCellsScrollOnlyTheWindowsPixels) {
  // Cells 16 x 14; window columns 5-15, rows 0-1, so pixel columns 80-255.
  feed("!|w05000F0114\n");
  std::uint8_t* fb = pc::ega_pixels();
  fb[14 * 640 + 79] = 9;   // left of the window, in its second row
  fb[14 * 640 + 80] = 9;   // inside it
  fb[14 * 640 + 256] = 9;  // right of it
  feed("\x1b[41m\n\n");      // the second line feed scrolls
  EXPECT_EQ(rip.TEXTROW, 1);
  EXPECT_EQ(pixel(80, 0), 9);
  EXPECT_EQ(pixel(79, 0), 0);
  EXPECT_EQ(pixel(256, 0), 0);
  EXPECT_EQ(pixel(79, 14), 9);
  EXPECT_EQ(pixel(256, 14), 9);
  // The new bottom row is painted in the current background.
  EXPECT_EQ(pixel(200, 20), 4);
  EXPECT_EQ(pixel(79, 20), 0);
}

TEST_F(RipTest, LineFeedOnLastRowScrollsTheDefaultWindow) {
  feed("top\x1b[43H\x1b[42m\n");
  EXPECT_EQ(rip.TEXTROW, 42);
  EXPECT_EQ(lit(screen_now(), 0, 0, 639, 7), 0);  // "top" scrolled away
  EXPECT_EQ(pixel(600, 340), 2);                 // green bottom row
  EXPECT_EQ(pixel(600, 345), 0);                 // below the window untouched
}

// Scrolling windows over a patterned screen: the frame buffer's ring, where
// it serves, must leave every pixel as copying the rows does.
TEST_F(RipTest, ScrolledWindowsLookTheSameWhetherTheRowsMoveOrTheScreensStart) {
  const struct {
    const char* window;
    bool by_ring;
  } cases[] = {
      {"", true},                   // the default, 80 x 43 cells of 8 x 8
      {"!|w0002270K12\n", true},   // 8 x 14 cells clear of the screen's top and bottom
      {"!|w0000270Q12\n", true},   // 8 x 14 cells past the screen's bottom
      {"!|w0100260K02\n", false},  // narrower than the screen
  };
  for (const auto& c : cases) {
    rip_testing::Screen by_copy;
    for (const bool ring : {false, true}) {
      pc::set_frame_ring_allowed(ring);
      feed("!|*\n");
      feed(c.window);
      std::uint8_t* fb = pc::ega_pixels();
      for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i) fb[i] = static_cast<std::uint8_t>(i / 640 + i % 7);
      for (int line = 0; line < 60; ++line)
        feed("\x1b[3" + std::to_string(line % 8) + "mline " + std::to_string(line) + "\r\n");
      if (!ring) {
        by_copy = screen_now();
        continue;
      }
      EXPECT_EQ(pc::frame_ring_in_use(), c.by_ring) << c.window;
      const rip_testing::Screen by_ring = screen_now();
      for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i)
        ASSERT_EQ(by_ring[i], by_copy[i]) << "window \"" << c.window << "\", pixel " << i % 640 << "," << i / 640;
    }
  }
}

TEST_F(RipTest, TextWindowCommandKeepsTheCursorOnlyForTheSameWindow) {
  rip.TEXTWINDOWCURSORMOVE(5, 3);
  feed("!|w0000271600\n");  // same corners and size, wrap off
  EXPECT_EQ(rip.TEXTCOLUMN, 5);
  EXPECT_EQ(rip.TEXTROW, 3);
  EXPECT_EQ(rip.TEXTWRAP, 0);
  feed("\x1b[1;31m\n!|w0000271601\n");  // another size homes, colours stay
  EXPECT_EQ(rip.TEXTCOLUMN, 0);
  EXPECT_EQ(rip.TEXTROW, 0);
  EXPECT_EQ(rip.TEXTSIZE, 1);
  EXPECT_EQ(rip.TEXTFORE, 12);
  EXPECT_EQ(rip.TEXTCOLUMNS, 80);
  EXPECT_EQ(rip.TEXTROWS, 43);
  feed("!|w000027160\n");  // nine characters: ignored
  EXPECT_EQ(rip.TEXTSIZE, 1);
}

TEST_F(RipTest, GotoXyAndHomeMoveWithoutDrawing) {
  feed("\n!|g0503\n");
  EXPECT_EQ(rip.TEXTCOLUMN, 5);
  EXPECT_EQ(rip.TEXTROW, 3);
  feed("!|g050\n");
  EXPECT_EQ(rip.TEXTCOLUMN, 5);
  feed("!|H\n");
  EXPECT_EQ(rip.TEXTCOLUMN, 0);
  EXPECT_EQ(rip.TEXTROW, 0);
}

TEST_F(RipTest, EraseWindowUsesTheGraphicsBackgroundAndSparesGraphicsOutside) {
  feed("\x1b[41m   \n!|c0E|L009LHN9L\n");  // a line at y 345, below the text window
  ASSERT_EQ(pixel(600, 345), 14);
  ASSERT_EQ(pixel(10, 3), 4);
  feed("!|e\n");
  EXPECT_EQ(pixel(10, 3), 0);
  EXPECT_EQ(lit(screen_now(), 0, 0, 639, 343), 0);
  EXPECT_EQ(pixel(600, 345), 14);
  EXPECT_EQ(rip.TEXTCOLUMN, 0);
  EXPECT_EQ(rip.TEXTROW, 0);
}

TEST_F(RipTest, EraseToEndOfLineInsideARipLine) {
  feed("\x1b[44mabcdef\x1b[4D");
  rip.NONANSIPARSINGON();
  feed("!|>|c03\n");
  EXPECT_EQ(rip.CURCOLOR, 3);  // the line went on after the erase
  EXPECT_EQ(rip.RIPACTIVE, 0);
  EXPECT_EQ(rip.NONANSIPARSING, 1);
  EXPECT_GT(lit(screen_now(), 0, 0, 15, 6), 0);  // "ab" stays
  for (int x = 16; x < 640; ++x) ASSERT_EQ(pixel(x, 2), 1) << x;  // blue spaces from column 2
}

TEST_F(RipTest, ResetWindowsRestoresEverything) {
  feed("\x1b[41mabc\n!|a0102|c04|w0A0A202001|L00001122\n");
  ASSERT_EQ(pc::ega_screen().palette[1], 2);
  feed("!|*\n");
  EXPECT_EQ(pc::ega_screen().palette[1], pc::EGA_DEFAULT_PALETTE[1]);
  EXPECT_EQ(lit(screen_now()), 0);
  EXPECT_EQ(rip.CURCOLOR, 7);
  EXPECT_EQ(rip.TEXTLEFT, 0);
  EXPECT_EQ(rip.TEXTRIGHT, 79);
  EXPECT_EQ(rip.TEXTBOTTOM, 42);
  EXPECT_EQ(rip.TEXTSIZE, 0);
  EXPECT_EQ(rip.TEXTBACK, 0);
  feed("x");  // text starts at the top left again, the cursor after it
  EXPECT_EQ(pixel(8, 7), 15);
}

TEST_F(RipTest, DisplayRipStringAndFileSwitchNonAnsiParsingOn) {
  TERMINAL = &rip;
  feed("abc");
  KZDISPLAYRIPSTRING("!|c0A\r\n");
  EXPECT_EQ(rip.CURCOLOR, 10);
  const std::string path = std::string(QUELLIX_BINARY_DIR) + "/rip_display_test.rip";
  {
    DOSFILE* f = dos_fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    dos_fwrite("!|c0B\r\n", 1, 7, f);
    dos_fclose(f);
  }
  feed("abc");
  KZDISPLAYRIPFILE(path.c_str());
  EXPECT_EQ(rip.CURCOLOR, 11);
  dos_remove(path.c_str());
  // The exit procedure's reset string clears both the drawing and the text.
  ASSERT_GT(lit(screen_now()), 0);
  KZDISPLAYRIPSTRING("!|*\r\n");
  EXPECT_EQ(lit(screen_now()), 0);
  TERMINAL = nullptr;
}

}  // namespace

// A glyph typed at the cursor paints over it without the pixels under the
// cursor being put back first, which is only the same where the glyph's
// cell covers the cursor: the pixels under a cursor that lies elsewhere (a
// viewport of the door's own, a glyph past the edge of a window that does
// not wrap) come back as they were when the cursor moves on.
TEST_F(RipTest, PixelsUnderTheCursorComeBackWhereTheGlyphDoesNotCoverThem) {
  struct Case {
    const char* setup;  // RIP bytes before the viewport and the text
    int view_left, view_top;
  } cases[] = {
      {"", 100, 50},                // the door's own viewport
      {"!|w0000040000\n", 0, 0},  // past the end of a window that does not wrap
  };
  for (const Case& c : cases) {
    feed("!|*\n");
    feed(c.setup);
    feed("abcde");
    std::uint8_t* screen = pc::ega_pixels();
    for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i)
      screen[i] = static_cast<std::uint8_t>((i * 3 + i / 640) & 15);
    const std::vector<std::uint8_t> before(screen, screen + pc::EGA_WIDTH * pc::EGA_HEIGHT);
    setviewport(c.view_left, c.view_top, 639, 349, 1);
    rip.CURSORSHOWN = 0;
    rip.CURSORON();  // under column 5, relative to the viewport
    const int cursor_x = c.view_left + 8 * 5, cursor_y = c.view_top + 7;
    EXPECT_EQ(pixel(cursor_x, cursor_y), 15);
    feed("f");
    for (int x = cursor_x; x < cursor_x + 8; ++x)
      EXPECT_EQ(pixel(x, cursor_y), before[cursor_y * pc::EGA_WIDTH + x]) << c.setup << " at " << x;
  }
}
