#include <gtest/gtest.h>

#include <string>

#include "host/files/ansi_canvas.h"

namespace {

host::AnsiCanvas draw(const std::string& bytes, int columns = 80) {
  host::AnsiCanvas canvas(columns);
  canvas.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return canvas;
}

int ch(const host::AnsiCanvas& c, int row, int col) { return c.cells()[(row * c.columns() + col) * 2]; }
int attr(const host::AnsiCanvas& c, int row, int col) { return c.cells()[(row * c.columns() + col) * 2 + 1]; }

}  // namespace

TEST(AnsiCanvas, EveryRowTheFileWritesStays) {
  std::string file = "\x1b[1;33;44mTOP\x1b[0m\r\n";
  for (int i = 1; i < 60; ++i) file += "line " + std::to_string(i) + "\r\n";
  auto canvas = draw(file);
  EXPECT_EQ(canvas.rows(), 60);  // the last line end writes nothing
  EXPECT_EQ(ch(canvas, 0, 0), 'T');
  EXPECT_EQ(attr(canvas, 0, 0), 0x1E);
  EXPECT_EQ(ch(canvas, 59, 5), '5');
}

TEST(AnsiCanvas, CellsAndCursor) {
  struct Case {
    const char* what;
    std::string bytes;
    int row, col, ch, attr;
  } cases[] = {
      {"a full row then CR LF takes one row", std::string(80, 'a') + "\r\nb", 1, 0, 'b', 0x07},
      {"a full row wraps when text follows", std::string(80, 'a') + "b", 1, 0, 'b', 0x07},
      {"absolute position", "\x1b[3;5Hx", 2, 4, 'x', 0x07},
      {"position below the screen's 25 rows", "\x1b[40;1Hx", 39, 0, 'x', 0x07},
      {"cursor moves", "\x1b[5B\x1b[10C\x1b[2A\x1b[3Dx", 3, 7, 'x', 0x07},
      {"save and restore", "ab\x1b[s\x1b[9;9H\x1b[uc", 0, 2, 'c', 0x07},
      {"colours in ANSI order", "\x1b[31;42mx", 0, 0, 'x', 0x24},
      {"bold and blink brighten", "\x1b[1;5;34;40mx", 0, 0, 'x', 0x89},
      {"bright colour numbers", "\x1b[93;104mx", 0, 0, 'x', 0x9E},
      {"inverse", "\x1b[7mx", 0, 0, 'x', 0x70},
      {"reset", "\x1b[1;31m\x1b[mx", 0, 0, 'x', 0x07},
      {"private modes draw nothing", "\x1b[?7hx", 0, 0, 'x', 0x07},
      {"tab", "a\tx", 0, 8, 'x', 0x07},
      {"clear starts again", "junk\r\nmore\x1b[2Jx", 0, 0, 'x', 0x07},
      {"erase to end of row", "abcdef\x1b[1;3H\x1b[K", 0, 3, ' ', 0x07},
      {"control codes are glyphs", "\x03", 0, 0, 0x03, 0x07},
  };
  for (const Case& c : cases) {
    auto canvas = draw(c.bytes);
    ASSERT_GT(canvas.rows(), c.row) << c.what;
    EXPECT_EQ(ch(canvas, c.row, c.col), c.ch) << c.what;
    EXPECT_EQ(attr(canvas, c.row, c.col), c.attr) << c.what;
  }
  EXPECT_EQ(draw("junk\r\nmore\x1b[2Jx").rows(), 1);
}

TEST(AnsiCanvas, WideFilesAndHostileOnes) {
  auto wide = draw(std::string(150, '-') + "x", 160);
  EXPECT_EQ(wide.rows(), 1);
  EXPECT_EQ(ch(wide, 0, 150), 'x');

  auto tall = draw(std::string(host::AnsiCanvas::MAX_ROWS + 100, '\n') + "x\x1b[99999;99999Hy");
  EXPECT_EQ(tall.rows(), host::AnsiCanvas::MAX_ROWS);
  EXPECT_TRUE(tall.cut());
  EXPECT_EQ(ch(tall, host::AnsiCanvas::MAX_ROWS - 1, 79), 'y');
  // A tab past the last row has nowhere to go and must not wait for room.
  auto tab_past_the_end = draw(std::string(host::AnsiCanvas::MAX_ROWS - 1, '\n') + "x\n\tz");
  EXPECT_TRUE(tab_past_the_end.cut());
  EXPECT_EQ(tab_past_the_end.rows(), host::AnsiCanvas::MAX_ROWS);
  EXPECT_EQ(ch(tab_past_the_end, host::AnsiCanvas::MAX_ROWS - 1, 0), 'x');

  EXPECT_EQ(draw("x", 100000).columns(), host::AnsiCanvas::MAX_COLUMNS);
  auto broken = draw("\x1b[31\x01x\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;1mz");
  EXPECT_EQ(ch(broken, 0, 0), 0x01);
  EXPECT_EQ(attr(broken, 0, 2), 0x0F);
}
