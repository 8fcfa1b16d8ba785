#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/graphics_fonts.h"
#include "platform/graphics_state.h"
#include "tests/platform/graphics_fixture.h"

using GraphicsText = GraphicsTest;

TEST_F(GraphicsText, BitmapFontCellsAreEightPixelsTimesTheSize) {
  for (int size = 1; size <= 10; ++size) {
    settextstyle(DEFAULT_FONT, HORIZ_DIR, size);
    EXPECT_EQ(textwidth("ABC"), 24 * size);
    EXPECT_EQ(textheight("ABC"), 8 * size);
  }
  EXPECT_EQ(textwidth(""), 0);
}

TEST_F(GraphicsText, BitmapGlyphIsDrawnMagnifiedAtTheTopLeftJustifiedPosition) {
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
  setcolor(11);
  outtextxy(40, 30, "A");
  const std::uint8_t* glyph = pc::gfx::FONT8X8['A'];
  int set = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool on = glyph[y / 2] & (0x80 >> (x / 2));
      set += on;
      ASSERT_EQ(px(40 + x, 30 + y), on ? 11 : 0) << x << "," << y;
    }
  EXPECT_GT(set, 20);
  EXPECT_EQ(count(11), set);
}

TEST_F(GraphicsText, JustificationPlacesTheTextBoxAroundThePoint) {
  struct Case {
    int h, v;
    int left, top;  // where the 16 x 8 box of "AB" must start for (100, 50)
  } cases[] = {
      {LEFT_TEXT, TOP_TEXT, 100, 50},    {CENTER_TEXT, TOP_TEXT, 92, 50},
      {RIGHT_TEXT, TOP_TEXT, 84, 50},    {LEFT_TEXT, BOTTOM_TEXT, 100, 42},
      {LEFT_TEXT, CENTER_TEXT, 100, 46}, {RIGHT_TEXT, BOTTOM_TEXT, 84, 42},
  };
  setcolor(1);
  for (const Case& c : cases) {
    cleardevice();
    settextjustify(c.h, c.v);
    outtextxy(100, 50, "\xDB\xDB");  // full blocks fill the box
    EXPECT_EQ(count(1), 16 * 8) << c.h << "," << c.v;
    EXPECT_EQ(count(1, c.left, c.top, c.left + 15, c.top + 7), 16 * 8) << c.h << "," << c.v;
  }
}

TEST_F(GraphicsText, OuttextAdvancesOnlyHorizontalLeftJustifiedText) {
  moveto(10, 10);
  outtext("abcd");
  EXPECT_EQ(getx(), 42);
  EXPECT_EQ(gety(), 10);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  outtext("abcd");
  EXPECT_EQ(getx(), 42);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  settextstyle(DEFAULT_FONT, VERT_DIR, 1);
  outtext("abcd");
  EXPECT_EQ(getx(), 42);
}

TEST_F(GraphicsText, VerticalTextReadsUpwards) {
  settextstyle(DEFAULT_FONT, VERT_DIR, 1);
  setcolor(1);
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  outtextxy(100, 200, "\xDB\xDB\xDB");
  EXPECT_EQ(count(1), 24 * 8);
  EXPECT_EQ(count(1, 100, 177, 107, 200), 24 * 8);
}

TEST_F(GraphicsText, StrokedFontsScaleWithTheSizeInBothDirections) {
  for (int font = TRIPLEX_FONT; font <= BOLD_FONT; ++font) {
    settextstyle(font, HORIZ_DIR, 1);
    ASSERT_EQ(graphresult(), grOk);
    int w1 = textwidth("Hello"), h1 = textheight("Hello");
    settextstyle(font, HORIZ_DIR, 6);
    int w6 = textwidth("Hello"), h6 = textheight("Hello");
    EXPECT_GT(w1, 0) << font;
    EXPECT_GT(h1, 0) << font;
    EXPECT_NEAR(w6, 6 * w1, 6) << font;
    EXPECT_NEAR(h6, 6 * h1, 6) << font;

    cleardevice();
    setcolor(5);
    outtextxy(50, 50, "Hello");
    int drawn = count(5);
    EXPECT_GT(drawn, w6) << font;
    EXPECT_EQ(count(5, 0, 0, 48, 349), 0) << font;  // starts at the point
    EXPECT_EQ(count(5, 0, 0, 639, 48), 0) << font;  // the capitals' top is at y

    cleardevice();
    settextstyle(font, VERT_DIR, 6);
    settextjustify(LEFT_TEXT, BOTTOM_TEXT);
    outtextxy(300, 300, "Hello");
    EXPECT_EQ(count(5, 0, 302, 639, 349), 0) << font;  // reads up from y
    EXPECT_EQ(count(5, 0, 0, 298, 349), 0) << font;
    EXPECT_NEAR(count(5), drawn, drawn / 5) << font;
    settextjustify(LEFT_TEXT, TOP_TEXT);
  }
  settextstyle(11, HORIZ_DIR, 1);
  EXPECT_EQ(graphresult(), grInvalidFontNum);
}

TEST_F(GraphicsText, TextIsClippedToTheViewport) {
  setviewport(0, 0, 11, 349, 1);
  setcolor(1);
  outtextxy(0, 0, "\xDB\xDB");
  EXPECT_EQ(count(1), 12 * 8);
}

// Horizontal bitmap text is drawn whole rows at a time where a glyph lies
// inside the clip; pixel by pixel it must be the same as setting each
// magnified glyph bit that falls inside, over whatever was on the screen.
// Larger sizes place the text at the same point, grown right and down.
TEST_F(GraphicsText, BitmapTextEqualsItsMagnifiedGlyphBitsAtEveryClipEdge) {
  struct Case {
    viewporttype view;
    int x, y;  // of the text, relative to the viewport
  } cases[] = {
      {{100, 100, 300, 200, 1}, 20, 30},    // inside
      {{100, 100, 300, 200, 1}, -17, 30},   // across the left edge, the block a pixel out
      {{100, 100, 300, 200, 1}, 178, 30},   // across the right edge, the block a pixel out
      {{100, 100, 300, 200, 1}, 20, -1},    // a pixel above the top
      {{100, 100, 300, 200, 1}, 20, 94},    // a pixel below the bottom
      {{100, 100, 300, 200, 1}, -3, -3},    // over the top left corner
      {{100, 100, 300, 200, 1}, 190, 95},   // over the bottom right corner
      {{100, 100, 300, 200, 1}, -90, -50},  // wholly outside
      {{100, 100, 107, 107, 1}, -1, -1},    // a viewport smaller than a glyph
      {{0, 0, 639, 349, 0}, -5, 345},       // no clipping: the screen's edges
      {{0, 0, 639, 349, 0}, 600, -6},
      {{0, 0, 639, 349, 1}, 0, 0},          // the whole screen, every size inside it
  };
  const char text[] = "Ag\xDB|{ \x01W";
  std::uint8_t* screen = pc::ega_pixels();
  for (int size : {1, 2, 3, 4, 7, 10}) {
    for (const Case& c : cases) {
      for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i)
        screen[i] = static_cast<std::uint8_t>((i * 7 + i / 640 * 3) & 15);
      std::vector<std::uint8_t> expected(screen, screen + pc::EGA_WIDTH * pc::EGA_HEIGHT);
      const int left = c.view.clip ? c.view.left : 0, top = c.view.clip ? c.view.top : 0;
      const int right = c.view.clip ? c.view.right : pc::EGA_WIDTH - 1;
      const int bottom = c.view.clip ? c.view.bottom : pc::EGA_HEIGHT - 1;
      for (int k = 0; text[k]; ++k)
        for (int gy = 0; gy < 8 * size; ++gy)
          for (int gx = 0; gx < 8 * size; ++gx) {
            const int x = c.view.left + c.x + 8 * size * k + gx, y = c.view.top + c.y + gy;
            if ((pc::gfx::FONT8X8[static_cast<unsigned char>(text[k])][gy / size] & (0x80 >> (gx / size))) &&
                x >= left && x <= right && y >= top && y <= bottom)
              expected[y * pc::EGA_WIDTH + x] = 12;
          }
      setviewport(c.view.left, c.view.top, c.view.right, c.view.bottom, c.view.clip);
      settextstyle(DEFAULT_FONT, HORIZ_DIR, size);
      setcolor(12);
      outtextxy(c.x, c.y, text);
      for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i)
        ASSERT_EQ(screen[i], expected[i]) << "size " << size << ", text at " << c.x << "," << c.y << ": pixel "
                                          << i % pc::EGA_WIDTH << "," << i / pc::EGA_WIDTH;
    }
  }
}

TEST(ZynripFont, FileHoldsTheFiveTablesDerivedFromTheConsoleFonts) {
  std::ifstream in(QUELLIX_BINARY_DIR "/ZYNRIP.FNT", std::ios::binary);
  ASSERT_TRUE(in) << "ZYNRIP.FNT is generated by the build";
  std::vector<std::uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(f.size(), 89u + 18432u);
  const std::uint8_t* t8 = &f[89];
  const std::uint8_t* t7x8 = &f[89 + 2048];
  const std::uint8_t* t14 = &f[89 + 4096];
  const std::uint8_t* t7x14 = &f[89 + 7680];
  const std::uint8_t* t16 = &f[89 + 11264];
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(t7x8[i], t8[i] & 0xFE) << i;
  for (int i = 0; i < 3584; ++i) ASSERT_EQ(t7x14[i], t14[i] & 0xFE) << i;
  for (int i = 0; i < 3584; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      bool on = t14[i] & (0x80 >> bit);
      int wide = t16[2 * i] << 8 | t16[2 * i + 1];
      ASSERT_EQ(bool(wide & (0x8000 >> (2 * bit))), on) << i;
      ASSERT_EQ(bool(wide & (0x8000 >> (2 * bit + 1))), on) << i;
    }
  }
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(t8[' ' * 8 + row], 0);
    EXPECT_EQ(t8[0xDB * 8 + row], 0xFF) << "full block";
    EXPECT_EQ(t8['A' * 8 + row], pc::gfx::FONT8X8['A'][row]) << "font 0 is the same 8 x 8 font";
  }
  for (int row = 0; row < 14; ++row) EXPECT_EQ(t14[0xDB * 14 + row], 0xFF);
  // Box drawing reaches the cell's edges so lines join: the horizontal bar.
  int bar_rows = 0;
  for (int row = 0; row < 14; ++row) bar_rows += t14[0xC4 * 14 + row] == 0xFF;
  EXPECT_GE(bar_rows, 1);
  // Characters the 8 x 8 and 8 x 14 fonts lack are drawn, not left blank.
  for (int code : {0x10, 0x11, 0x9E, 0xA9, 0xEC, 0xEF, 0xF0, 0xFC}) {
    int ink = 0;
    for (int row = 0; row < 14; ++row) ink += t14[code * 14 + row] != 0;
    EXPECT_GT(ink, 1) << code;
  }
}

// Stroked glyphs are worked out once per font, size, direction and pen
// phase, and then stored a pixel at a time: on any screen, at any clip
// edge, the text must be the pixels of its strokes drawn one by one as
// lines from the rounded vertices, in every font and size, both ways.
TEST_F(GraphicsText, StrokedTextEqualsItsStrokesDrawnAsLines) {
  struct Case {
    viewporttype view;
    int x, y;
  } cases[] = {
      {{0, 0, 639, 349, 1}, 40, 60},        // inside the screen
      {{100, 100, 300, 200, 1}, -9, -7},    // across the top left corner of the clip
      {{100, 100, 300, 200, 1}, 150, 70},   // across the bottom right corner
      {{0, 0, 639, 349, 0}, 610, 340},      // no clipping: the screen's edges
  };
  const char text[] = "Ag|W{ x~jQ";
  std::uint8_t* screen = pc::ega_pixels();
  const int pixels = pc::EGA_WIDTH * pc::EGA_HEIGHT;
  for (int font = TRIPLEX_FONT; font <= BOLD_FONT; ++font)
    for (int size = 1; size <= 10; ++size)
      for (int direction : {HORIZ_DIR, VERT_DIR})
        for (const Case& c : cases) {
          for (int i = 0; i < pixels; ++i) screen[i] = static_cast<std::uint8_t>((i * 5 + i / 640) & 15);
          std::vector<std::uint8_t> before(screen, screen + pixels);
          setviewport(c.view.left, c.view.top, c.view.right, c.view.bottom, c.view.clip);
          settextstyle(font, direction, size);
          settextjustify(LEFT_TEXT, TOP_TEXT);
          // The reference: each stroke a solid line, the pen in thirds of a pixel.
          const pc::gfx::StrokeFont& f = pc::gfx::STROKE_FONTS[font - 1];
          const pc::gfx::Clip clip = pc::gfx::clip_rect();
          const int w = textwidth(text);
          const int ox = c.x, oy = direction == VERT_DIR ? c.y + w - 1 : c.y;
          long pen = 0;
          for (const char* p = text; *p; ++p) {
            const pc::gfx::StrokeGlyph& g = f.glyphs[*p - pc::gfx::STROKE_FIRST];
            bool down = false;
            int px = 0, py = 0;
            for (int i = 0; i < g.count; ++i) {
              const int vx = f.vertices[2 * (g.first + i)], vy = f.vertices[2 * (g.first + i) + 1];
              if (vx == pc::gfx::PEN_UP) {
                down = false;
                continue;
              }
              const int u = static_cast<int>(std::lround((pen + (vx - g.left) * size) / 3.0));
              const int v = static_cast<int>(std::lround((vy - f.cap_top) * size / 3.0));
              const int x = c.view.left + (direction == VERT_DIR ? ox + v : ox + u);
              const int y = c.view.top + (direction == VERT_DIR ? oy - u : oy + v);
              if (down) pc::gfx::raw_line(clip, px, py, x, y, 0xFFFF, 9);
              px = x;
              py = y;
              down = true;
            }
            pen += (g.right - g.left) * size;
          }
          std::vector<std::uint8_t> expected(screen, screen + pixels);
          for (int round = 0; round < 2; ++round) {  // as the glyphs are first worked out, then kept
            std::copy(before.begin(), before.end(), screen);
            setcolor(9);
            outtextxy(c.x, c.y, text);
            for (int i = 0; i < pixels; ++i)
              ASSERT_EQ(screen[i], expected[i]) << "font " << font << " size " << size << " direction " << direction
                                                << " at " << c.x << "," << c.y << " round " << round << ": pixel "
                                                << i % pc::EGA_WIDTH << "," << i / pc::EGA_WIDTH;
          }
        }
}
