#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "platform/graphics_state.h"
#include "tests/platform/graphics_fixture.h"

using GraphicsDraw = GraphicsTest;

TEST_F(GraphicsDraw, LinesIncludeBothEndPoints) {
  struct Case {
    int x1, y1, x2, y2, pixels;
  } cases[] = {
      {10, 10, 20, 10, 11}, {20, 10, 10, 10, 11}, {10, 10, 10, 30, 21},
      {10, 10, 30, 30, 21}, {30, 10, 10, 30, 21}, {50, 50, 50, 50, 1},
      {0, 0, 639, 349, 640},
  };
  for (const Case& c : cases) {
    cleardevice();
    setcolor(9);
    line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(count(9), c.pixels) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(px(c.x1, c.y1), 9);
    EXPECT_EQ(px(c.x2, c.y2), 9);
  }
}

// A solid line whose ends are inside the clip is stepped along its major
// axis without a test per pixel; a line that leaves the clip is plotted
// pixel by pixel. Where both are visible they must be the same pixels.
TEST_F(GraphicsDraw, LinesInsideTheClipAreThePixelsTheClippedPathPlots) {
  std::vector<std::array<int, 4>> lines = {
      {0, 0, 639, 349}, {639, 349, 0, 0}, {639, 0, 0, 349}, {0, 349, 639, 0},  // the longest, every way
      {10, 10, 300, 10}, {300, 11, 10, 11}, {20, 5, 20, 340}, {21, 340, 21, 5},  // level and upright
      {100, 100, 101, 300}, {100, 100, 400, 101}, {50, 50, 150, 150}, {150, 50, 50, 150},
      {5, 7, 6, 8}, {200, 200, 203, 199},
  };
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i)
    lines.push_back({static_cast<int>(random() % 640), static_cast<int>(random() % 350),
                     static_cast<int>(random() % 640), static_cast<int>(random() % 350)});
  for (const auto& l : lines) {
    const int left = std::min(l[0], l[2]), right = std::max(l[0], l[2]);
    const int top = std::min(l[1], l[3]), bottom = std::max(l[1], l[3]);
    if (left == right && top == bottom) continue;
    setviewport(0, 0, 639, 349, 1);
    cleardevice();
    setcolor(5);
    line(l[0], l[1], l[2], l[3]);
    const std::vector<std::uint8_t> whole(pc::ega_screen().pixels, pc::ega_screen().pixels + pc::EGA_WIDTH * pc::EGA_HEIGHT);
    // A clip one pixel short of the far end leaves that end outside it.
    const int clip_right = right > left ? right - 1 : right, clip_bottom = right > left ? bottom : bottom - 1;
    cleardevice();
    setviewport(left, top, clip_right, clip_bottom, 1);
    line(l[0] - left, l[1] - top, l[2] - left, l[3] - top);
    for (int y = 0; y < pc::EGA_HEIGHT; ++y)
      for (int x = 0; x < pc::EGA_WIDTH; ++x) {
        const bool in_clip = x >= left && x <= clip_right && y >= top && y <= clip_bottom;
        ASSERT_EQ(px(x, y), in_clip ? whole[y * pc::EGA_WIDTH + x] : 0)
            << "line " << l[0] << "," << l[1] << " to " << l[2] << "," << l[3] << " at " << x << "," << y;
      }
  }
}

// A solid line inside the clip is drawn a row (or column) of pixels at a
// time; it must be the pixel-by-pixel Bresenham path exactly, for lengths
// across both axes and in all eight directions.
TEST_F(GraphicsDraw, SolidLinesAreTheBresenhamPixelsInEveryDirection) {
  const int lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 100, 127, 129,
                         174, 175, 200, 255, 256, 301, 333, 348, 349, 350, 400, 511, 600, 637, 638, 639};
  const std::vector<std::uint8_t> blank(pc::EGA_WIDTH * pc::EGA_HEIGHT, 0);
  std::uint8_t* screen = pc::ega_pixels();
  setcolor(6);
  for (int dx : lengths)
    for (int dy : lengths) {
      if (dy >= pc::EGA_HEIGHT) continue;
      for (int direction = 0; direction < 4; ++direction) {
        const int x1 = direction & 1 ? dx : 0, y1 = direction & 2 ? dy : 0;
        const int x2 = direction & 1 ? 0 : dx, y2 = direction & 2 ? 0 : dy;
        cleardevice();
        line(x1, y1, x2, y2);
        // The plain path's pixels, each taken off the screen: nothing may be left.
        pc::gfx::for_each_line_pixel(x1, y1, x2, y2, [&](int x, int y, int) {
          ASSERT_EQ(screen[y * pc::EGA_WIDTH + x], 6) << x1 << "," << y1 << " to " << x2 << "," << y2 << " at " << x << "," << y;
          screen[y * pc::EGA_WIDTH + x] = 0;
        });
        ASSERT_EQ(std::memcmp(screen, blank.data(), blank.size()), 0) << x1 << "," << y1 << " to " << x2 << "," << y2;
      }
    }
}

// A polyline is its segments drawn as lines, one after the other: the same
// pixels and the same changed area for the displays, with segments that
// leave the viewport or the screen, in every line style and thickness.
TEST_F(GraphicsDraw, DrawpolyIsItsSegmentsDrawnAsLines) {
  const std::vector<std::vector<int>> polylines = {
      {10, 10, 200, 40, 150, 120, 10, 10},
      {700, 5, 900, 100, 630, 100, 600, 120},  // the first segment wholly right of the screen
      {-50, -20, 40, 30, 80, -60, 120, 10},
      {5, 5},
  };
  const struct {
    int style, thickness;
  } styles[] = {{SOLID_LINE, NORM_WIDTH}, {DASHED_LINE, NORM_WIDTH}, {SOLID_LINE, THICK_WIDTH}};
  for (const auto& style : styles)
    for (const auto& points : polylines)
      for (const int view_left : {0, 20}) {
        const int n = static_cast<int>(points.size()) / 2;
        setlinestyle(style.style, 0, style.thickness);
        setcolor(11);
        setviewport(view_left, 10, 629, 339, 1);
        cleardevice();
        pc::ega_take_changed();
        drawpoly(n, points.data());
        const pc::EgaRect by_poly = pc::ega_take_changed();
        const std::vector<std::uint8_t> poly(pc::ega_screen().pixels, pc::ega_screen().pixels + pc::EGA_WIDTH * pc::EGA_HEIGHT);
        cleardevice();
        pc::ega_take_changed();
        for (int i = 0; i + 1 < n; ++i) line(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3]);
        const pc::EgaRect by_lines = pc::ega_take_changed();
        EXPECT_TRUE(std::equal(poly.begin(), poly.end(), pc::ega_screen().pixels)) << points[0] << "," << points[1];
        EXPECT_EQ(by_poly.left, by_lines.left) << points[0] << "," << points[1];
        EXPECT_EQ(by_poly.top, by_lines.top);
        EXPECT_EQ(by_poly.right, by_lines.right);
        EXPECT_EQ(by_poly.bottom, by_lines.bottom);
      }
}

TEST_F(GraphicsDraw, LineStylesRepeatTheirSixteenBitPatternFromTheFirstPixel) {
  struct Case {
    int style;
    unsigned user;
    unsigned pattern;
  } cases[] = {
      {SOLID_LINE, 0, 0xFFFF}, {DOTTED_LINE, 0, 0xCCCC}, {CENTER_LINE, 0, 0xFC78},
      {DASHED_LINE, 0, 0xF8F8}, {USERBIT_LINE, 0x8001, 0x8001}, {USERBIT_LINE, 0x1234, 0x1234},
  };
  for (const Case& c : cases) {
    cleardevice();
    setcolor(2);
    setlinestyle(c.style, c.user, NORM_WIDTH);
    line(100, 20, 147, 20);
    for (int i = 0; i < 48; ++i) {
      bool on = c.pattern & (0x8000u >> (i % 16));
      EXPECT_EQ(px(100 + i, 20), on ? 2 : 0) << "style " << c.style << " pixel " << i;
    }
  }
}

TEST_F(GraphicsDraw, ThickLinesAreThreePixelsAcrossTheirMajorAxis) {
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  setcolor(4);
  line(10, 10, 30, 10);
  EXPECT_EQ(count(4), 63);
  EXPECT_EQ(count(4, 10, 9, 30, 11), 63);
  cleardevice();
  line(50, 10, 52, 40);  // steep: widened sideways
  EXPECT_EQ(count(4), 93);
  EXPECT_EQ(px(49, 10), 4);
  EXPECT_EQ(px(53, 40), 4);

  setlinestyle(7, 0, NORM_WIDTH);
  EXPECT_EQ(graphresult(), grError);
  setlinestyle(SOLID_LINE, 0, 2);
  EXPECT_EQ(graphresult(), grError);
}

TEST_F(GraphicsDraw, CoordinatesAreViewportRelativeAndClippedAtEachEdge) {
  setviewport(100, 100, 199, 149, 1);
  setcolor(6);
  line(-50, 20, 300, 20);  // through the left and right edges
  EXPECT_EQ(count(6), 100);
  EXPECT_EQ(px(100, 120), 6);
  EXPECT_EQ(px(199, 120), 6);
  cleardevice();
  line(30, -40, 30, 400);  // through the top and bottom edges
  EXPECT_EQ(count(6), 50);
  EXPECT_EQ(px(130, 100), 6);
  EXPECT_EQ(px(130, 149), 6);
  cleardevice();
  putpixel(-1, 0, 6);
  putpixel(100, 0, 6);
  putpixel(0, -1, 6);
  putpixel(0, 50, 6);
  EXPECT_EQ(nonzero(), 0);
  putpixel(99, 49, 6);
  EXPECT_EQ(px(199, 149), 6);
  EXPECT_EQ(getpixel(99, 49), 6u);
}

// In exclusive-or mode the line figures invert, with the drawing colour,
// the pixels copy mode would set, each once (corners and vertices too), so
// a second drawing restores the screen; other figures still replace pixels.
TEST_F(GraphicsDraw, ExclusiveOrWriteModeInvertsTheLineFiguresPixelsOnce) {
  static const int star[] = {100, 20, 130, 120, 50, 60, 150, 60, 70, 120, 100, 20};  // crosses itself
  struct Case {
    const char* what;
    void (*draw)();
    bool follows_mode;
  } cases[] = {
      {"line", [] { line(10, 10, 200, 90); }, true},
      {"dashed thick line", [] { setlinestyle(DASHED_LINE, 0, THICK_WIDTH); line(300, 40, 20, 100); }, true},
      {"lineto", [] { moveto(5, 5); lineto(60, 80); }, true},
      {"linerel", [] { moveto(60, 80); linerel(40, -30); }, true},
      {"rectangle", [] { rectangle(30, 30, 90, 70); }, true},
      {"rectangle one pixel wide", [] { rectangle(40, 10, 40, 60); }, true},
      {"rectangle of one pixel", [] { rectangle(7, 7, 7, 7); }, true},
      {"drawpoly", [] { drawpoly(6, star); }, true},
      {"clipped by the viewport", [] { setviewport(50, 50, 120, 100, 1); rectangle(-10, -10, 40, 30); }, true},
      {"fillpoly", [] { setfillstyle(SOLID_FILL, 3); fillpoly(5, star); }, false},
      {"circle", [] { circle(100, 100, 40); }, false},
      {"text", [] { outtextxy(20, 20, "XOR"); }, false},
  };
  std::uint8_t* screen = pc::ega_pixels();
  const std::size_t size = static_cast<std::size_t>(pc::EGA_WIDTH) * pc::EGA_HEIGHT;
  auto reset = [&](bool noise) {
    setviewport(0, 0, 639, 349, 1);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    setcolor(11);
    for (std::size_t i = 0; i < size; ++i) screen[i] = noise ? static_cast<std::uint8_t>((i * 5 + i / 640) & 15) : 0;
  };
  for (const Case& c : cases) {
    // Where copy mode sets pixels: drawn on a blank screen.
    setwritemode(COPY_PUT);
    reset(false);
    c.draw();
    const std::vector<std::uint8_t> copy(screen, screen + size);
    reset(true);
    const std::vector<std::uint8_t> before(screen, screen + size);
    c.draw();
    const std::vector<std::uint8_t> copied(screen, screen + size);

    setwritemode(XOR_PUT);
    reset(true);
    c.draw();
    for (std::size_t i = 0; i < size; ++i) {
      const int expected = !c.follows_mode ? copied[i] : copy[i] ? before[i] ^ 11 : before[i];
      ASSERT_EQ(screen[i], expected) << c.what << ": pixel " << i % 640 << "," << i / 640;
    }
    if (!c.follows_mode) continue;
    setviewport(0, 0, 639, 349, 1);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    c.draw();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), screen)) << c.what << " drawn twice";
  }
  setwritemode(7);  // not a write mode: ignored
  reset(true);
  line(0, 0, 9, 0);
  EXPECT_EQ(px(0, 0), 0 ^ 11);
  graphdefaults();
  line(0, 0, 9, 0);
  EXPECT_EQ(px(0, 0), 15) << "defaults replace pixels";
}

TEST_F(GraphicsDraw, LinetoDrawsFromAndMovesTheCurrentPosition) {
  setcolor(3);
  moveto(10, 10);
  lineto(20, 10);
  lineto(20, 20);
  EXPECT_EQ(getx(), 20);
  EXPECT_EQ(gety(), 20);
  EXPECT_EQ(count(3), 21);
  line(0, 0, 5, 0);
  EXPECT_EQ(getx(), 20) << "line leaves the position alone";
}

TEST_F(GraphicsDraw, BarFillsWithoutOutlineAndRectangleOutlinesWithoutFill) {
  setcolor(4);
  setfillstyle(SOLID_FILL, 2);
  bar(10, 10, 20, 15);
  EXPECT_EQ(count(2), 11 * 6);
  EXPECT_EQ(count(2, 10, 10, 20, 15), 66);
  EXPECT_EQ(count(4), 0);
  cleardevice();
  rectangle(10, 10, 20, 15);
  EXPECT_EQ(count(4), 2 * 11 + 2 * 4);
  EXPECT_EQ(count(0, 11, 11, 19, 14), 9 * 4);
  EXPECT_EQ(px(10, 10), 4);
  EXPECT_EQ(px(20, 15), 4);
  cleardevice();
  bar(20, 15, 10, 10);  // corners in either order
  EXPECT_EQ(count(2), 66);
}

TEST_F(GraphicsDraw, FillPatternsAreAlignedToTheScreenAndPaintZeroBitsInBackground) {
  const std::uint8_t ltslash[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  setbkcolor(1);
  setfillstyle(LTSLASH_FILL, 14);
  setviewport(3, 5, 639, 349, 1);  // the pattern does not follow the viewport
  bar(5, 3, 5 + 23, 3 + 15);
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 32; ++x)
      EXPECT_EQ(px(x, y), (ltslash[y & 7] & (0x80 >> (x & 7))) ? 14 : 1) << x << "," << y;

  const char user[8] = {'\x81', 0, 0, 0, 0, 0, 0, '\x18'};
  setfillpattern(user, 7);
  setviewport(0, 0, 639, 349, 1);
  setbkcolor(0);
  cleardevice();
  bar(0, 0, 15, 7);
  EXPECT_EQ(count(7), 2 * 2 + 2 * 2);
  EXPECT_EQ(px(0, 0), 7);
  EXPECT_EQ(px(7, 0), 7);
  EXPECT_EQ(px(3, 7), 7);

  setfillstyle(EMPTY_FILL, 7);
  setbkcolor(2);
  bar(0, 0, 15, 7);
  EXPECT_EQ(count(2), 16 * 8);
  setfillstyle(13, 1);
  EXPECT_EQ(graphresult(), grError);
}

// Spans are filled eight pixels at a time where they can be: every start
// column modulo 8, every length to past two words, both screen edges, and
// solid, empty and patterned rows must give the per-pixel result and leave
// the pixels beside the span alone.
TEST_F(GraphicsDraw, BarsOfEveryAlignmentAndLengthAreTheirPatternsPixels) {
  const char user[8] = {'\x81', '\x7e', '\x01', '\x80', '\x35', '\x00', '\xff', '\xa6'};
  const int styles[] = {SOLID_FILL, EMPTY_FILL, XHATCH_FILL, USER_FILL};  // USER_FILL is `user`
  std::vector<std::array<int, 2>> spans;
  for (int x0 = 0; x0 < 16; ++x0)
    for (int length = 1; length <= 18; ++length) spans.push_back({x0, x0 + length - 1});
  for (int x0 = 620; x0 < 640; ++x0) spans.push_back({x0, 639});
  spans.push_back({0, 639});
  spans.push_back({3, 636});
  std::uint8_t* screen = pc::ega_pixels();
  setbkcolor(2);
  for (const int style : styles) {
    for (const auto& span : spans) {
      for (int i = 0; i < pc::EGA_WIDTH * 10; ++i) screen[i] = static_cast<std::uint8_t>(i % 7 + 8);
      const std::vector<std::uint8_t> before(screen, screen + pc::EGA_WIDTH * 10);
      if (style == USER_FILL)
        setfillpattern(user, 13);
      else
        setfillstyle(style, 13);
      const std::uint8_t* rows = style == USER_FILL ? reinterpret_cast<const std::uint8_t*>(user) : nullptr;
      bar(span[0], 1, span[1], 8);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < pc::EGA_WIDTH; ++x) {
          int expected = before[y * pc::EGA_WIDTH + x];
          if (y >= 1 && y <= 8 && x >= span[0] && x <= span[1]) {
            const int bits = rows ? rows[y & 7] : style == SOLID_FILL ? 0xFF : style == EMPTY_FILL ? 0 : -1;
            const bool set = bits >= 0 ? (bits & (0x80 >> (x & 7))) != 0 : ((x & 7) == (y & 7) || (x & 7) == 7 - (y & 7));
            expected = set ? 13 : 2;
          }
          ASSERT_EQ(px(x, y), expected) << "style " << style << ", bar " << span[0] << "-" << span[1] << " at " << x
                                        << "," << y;
        }
    }
  }
}

TEST_F(GraphicsDraw, FloodfillStopsAtTheBorderColour) {
  setcolor(4);
  rectangle(10, 10, 50, 40);
  setcolor(5);
  line(30, 11, 30, 39);  // another colour is not a border: the fill covers it
  setfillstyle(SOLID_FILL, 2);
  floodfill(20, 20, 4);
  EXPECT_EQ(count(2), 39 * 29);
  EXPECT_EQ(count(2, 0, 0, 639, 9), 0);
  EXPECT_EQ(count(4), 2 * 41 + 2 * 29);

  floodfill(10, 10, 4);  // seed on the border: nothing
  setviewport(100, 100, 639, 349, 1);
  floodfill(-5, -5, 4);  // seed outside the viewport: nothing
  EXPECT_EQ(count(2), 39 * 29);
}

TEST_F(GraphicsDraw, FloodfillWithAPatternFillsTheRegionOnce) {
  // Filled pixels that look like the border must not stop or leak the fill.
  setcolor(4);
  rectangle(0, 0, 63, 31);
  setfillstyle(XHATCH_FILL, 4);
  floodfill(5, 5, 4);
  EXPECT_EQ(px(8, 8), 4);
  EXPECT_EQ(px(9, 8), 0);
  EXPECT_EQ(count(4, 64, 0, 639, 349), 0);
  EXPECT_EQ(count(4, 0, 32, 639, 349), 0);
}

TEST_F(GraphicsDraw, FloodfillOfALargeWindingRegionNeedsNoDeepRecursion) {
  // Vertical walls with gaps alternately at top and bottom: one region
  // snaking over the whole screen, about 168 000 pixels.
  setcolor(15);
  int wall = 0;
  for (int x = 3; x < 640; x += 4) {
    if ((x / 4) % 2) line(x, 1, x, 349);
    else line(x, 0, x, 348);
    wall += 349;
  }
  setfillstyle(SOLID_FILL, 9);
  floodfill(0, 0, 15);
  EXPECT_EQ(count(9), 640 * 350 - wall);
  EXPECT_GT(count(9), 160000);
}

// The fill finds its region a run of pixels at a time, eight pixels to a
// step; a pixel at a time, breadth first, must find the same region.
TEST_F(GraphicsDraw, FloodfillTakesTheRegionAPixelByPixelSearchFinds) {
  struct Case {
    const char* what;
    int density;  // border pixels per 100 in random noise; 0 for the drawn shapes
    viewporttype view;
    int x, y;  // the seed, relative to the viewport
  } cases[] = {
      {"sparse noise, whole screen", 30, {0, 0, 639, 349, 1}, 320, 175},
      {"noise near the percolation threshold", 36, {0, 0, 639, 349, 1}, 1, 1},
      {"noise near the threshold, clipped", 37, {13, 7, 610, 343, 1}, 100, 100},
      {"sparse noise, clipped at odd edges", 20, {65, 1, 127, 348, 1}, 0, 0},
      {"noise with clipping off", 35, {100, 100, 200, 200, 0}, 10, 10},
      {"combs and a spiral, clipped", 0, {5, 5, 600, 330, 1}, 0, 0},
      {"combs and a spiral, seed in the spiral", 0, {0, 0, 639, 349, 1}, 401, 151},
  };
  const int border = 1, fill = 14;
  std::uint8_t* screen = pc::ega_pixels();
  std::mt19937 random(2);
  for (const Case& c : cases) {
    setviewport(0, 0, 639, 349, 1);
    cleardevice();
    if (c.density > 0) {
      for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i)
        screen[i] = static_cast<std::uint8_t>(static_cast<int>(random() % 100) < c.density ? border : random() % 8 == 0 ? 3 : 0);
    } else {
      setcolor(border);
      for (int x = 0; x < 640; x += 6) line(x, (x / 6) % 3 * 20, x, 120 + (x / 6) % 5 * 10);  // teeth of uneven length
      for (int x = 3; x < 640; x += 6) line(x, 200, x, 349 - (x / 6) % 4 * 15);
      line(0, 190, 639, 190);
      for (int r = 4; r < 70; r += 4) {  // a square spiral around (400, 150)
        line(400 - r, 150 - r, 400 + r, 150 - r);
        line(400 + r, 150 - r, 400 + r, 150 + r);
        line(400 + r, 150 + r, 400 - r + 4, 150 + r);
        line(400 - r, 150 + r - 4, 400 - r, 150 - r);
      }
    }
    for (int d = 0; d < 6; ++d) screen[(c.view.top + c.y) * pc::EGA_WIDTH + c.view.left + c.x + d] = 0;  // a way out
    const int left = c.view.clip ? c.view.left : 0, top = c.view.clip ? c.view.top : 0;
    const int right = c.view.clip ? c.view.right : pc::EGA_WIDTH - 1;
    const int bottom = c.view.clip ? c.view.bottom : pc::EGA_HEIGHT - 1;
    std::vector<std::uint8_t> expected(screen, screen + pc::EGA_WIDTH * pc::EGA_HEIGHT);
    std::vector<bool> reached(expected.size());
    std::deque<std::pair<int, int>> queue{{c.view.left + c.x, c.view.top + c.y}};
    int region = 0;
    while (!queue.empty()) {
      auto [x, y] = queue.front();
      queue.pop_front();
      if (x < left || x > right || y < top || y > bottom) continue;
      const int i = y * pc::EGA_WIDTH + x;
      if (reached[i] || screen[i] == border) continue;
      reached[i] = true;
      expected[i] = fill;
      ++region;
      queue.insert(queue.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
    }
    ASSERT_GT(region, 1000) << c.what;
    setviewport(c.view.left, c.view.top, c.view.right, c.view.bottom, c.view.clip);
    setfillstyle(SOLID_FILL, fill);
    floodfill(c.x, c.y, border);
    for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i)
      ASSERT_EQ(screen[i], expected[i]) << c.what << ": pixel " << i % pc::EGA_WIDTH << "," << i / pc::EGA_WIDTH;
  }
}

TEST_F(GraphicsDraw, CircleUsesTheAspectRatioAndArcsRunCounterClockwiseFromThreeOClock) {
  setcolor(3);
  circle(200, 150, 100);
  EXPECT_EQ(px(300, 150), 3);
  EXPECT_EQ(px(100, 150), 3);
  EXPECT_EQ(px(200, 150 - 78), 3);  // 100 * 7750 / 10000, rounded
  EXPECT_EQ(px(200, 150 + 78), 3);
  EXPECT_EQ(count(3, 0, 0, 639, 150 - 79), 0);
  int whole = count(3);

  cleardevice();
  arc(200, 150, 0, 90, 100);  // upper right quarter only
  EXPECT_EQ(px(300, 150), 3);
  EXPECT_EQ(px(200, 72), 3);
  EXPECT_EQ(count(3, 0, 0, 199, 349), 0);
  EXPECT_EQ(count(3, 0, 151, 639, 349), 0);
  EXPECT_NEAR(count(3), whole / 4, 3);

  cleardevice();
  ellipse(200, 150, 270, 90, 50, 30);  // through 0: the right half
  EXPECT_EQ(px(250, 150), 3);
  EXPECT_EQ(px(200, 120), 3);
  EXPECT_EQ(px(200, 180), 3);
  EXPECT_EQ(count(3, 0, 0, 199, 349), 0);
}

// An outline wholly inside the clip is drawn without a test per pixel; one
// that reaches past any edge of the clip by a pixel is clipped, and both
// are the same pixels where the clip lets them show.
TEST_F(GraphicsDraw, EllipsesAtTheClipsEdgesAreTheirUnclippedPixelsInsideIt) {
  const struct {
    int x, y, rx, ry;
  } ellipses[] = {{100, 100, 30, 20}, {320, 175, 1, 40}, {50, 60, 0, 5}, {200, 90, 7, 0}, {10, 10, 0, 0}};
  for (const auto& e : ellipses)
    for (const int thickness : {NORM_WIDTH, THICK_WIDTH})
      for (int shrink = 0; shrink < 5; ++shrink) {
        setlinestyle(SOLID_LINE, 0, thickness);
        setcolor(12);
        setviewport(0, 0, 639, 349, 1);
        cleardevice();
        ellipse(e.x, e.y, 0, 360, e.rx, e.ry);
        const std::vector<std::uint8_t> whole(pc::ega_screen().pixels, pc::ega_screen().pixels + pc::EGA_WIDTH * pc::EGA_HEIGHT);
        // The clip is the outline's box, one side of it a pixel short.
        int left = e.x - e.rx, top = e.y - e.ry, right = e.x + e.rx, bottom = e.y + e.ry;
        left += shrink == 1;
        top += shrink == 2;
        right -= shrink == 3;
        bottom -= shrink == 4;
        if (left > right || top > bottom) continue;
        cleardevice();
        setviewport(left, top, right, bottom, 1);
        ellipse(e.x - left, e.y - top, 0, 360, e.rx, e.ry);
        for (int y = 0; y < pc::EGA_HEIGHT; ++y)
          for (int x = 0; x < pc::EGA_WIDTH; ++x) {
            const bool in_clip = x >= left && x <= right && y >= top && y <= bottom;
            ASSERT_EQ(px(x, y), in_clip ? whole[y * pc::EGA_WIDTH + x] : 0)
                << "ellipse " << e.x << "," << e.y << " " << e.rx << "x" << e.ry << " shrunk " << shrink << " at " << x << "," << y;
          }
      }
}

TEST_F(GraphicsDraw, PiesliceAndSectorAreFilledAndOutlined) {
  setcolor(4);
  setfillstyle(SOLID_FILL, 2);
  sector(200, 150, 0, 90, 60, 40);
  EXPECT_EQ(px(260, 150), 4);      // arc end
  EXPECT_EQ(px(230, 150), 4);      // radius along 0 degrees
  EXPECT_EQ(px(200, 130), 4);      // radius along 90 degrees
  EXPECT_EQ(px(220, 135), 2);      // inside
  EXPECT_EQ(count(2, 0, 0, 199, 349) + count(4, 0, 0, 198, 349), 0);
  EXPECT_EQ(count(2, 0, 151, 639, 349) + count(4, 0, 152, 639, 349), 0);
  int filled = count(2) + count(4);
  EXPECT_NEAR(filled, M_PI * 60 * 40 / 4, 0.08 * M_PI * 60 * 40 / 4);

  cleardevice();
  pieslice(200, 150, 180, 360, 40);  // lower half, aspect-corrected
  EXPECT_EQ(px(200, 170), 2);
  EXPECT_EQ(px(200, 181), 4);
  EXPECT_EQ(count(2, 0, 0, 639, 149), 0);
}

TEST_F(GraphicsDraw, FillellipseIsOutlinedAndFilled) {
  setcolor(4);
  setfillstyle(SOLID_FILL, 2);
  fillellipse(300, 200, 80, 50);
  EXPECT_EQ(px(380, 200), 4);
  EXPECT_EQ(px(300, 150), 4);
  EXPECT_EQ(px(300, 200), 2);
  EXPECT_EQ(px(381, 200), 0);
  double area = M_PI * 80 * 50;
  EXPECT_NEAR(count(2) + count(4), area, 0.03 * area);
  EXPECT_EQ(count(2, 0, 0, 219, 349) + count(4, 0, 0, 219, 349), 0);
}

TEST_F(GraphicsDraw, FillpolyFillsInsideAndOutlinesTheClosedPolygon) {
  const int triangle[] = {100, 100, 200, 100, 100, 200};
  setcolor(4);
  setfillstyle(SOLID_FILL, 2);
  fillpoly(3, triangle);
  EXPECT_EQ(px(100, 100), 4);
  EXPECT_EQ(px(150, 150), 4);  // the closing edge is drawn
  EXPECT_EQ(px(120, 120), 2);
  EXPECT_EQ(px(160, 160), 0);
  EXPECT_NEAR(count(2) + count(4), 101 * 102 / 2, 101);

  cleardevice();
  const int open[] = {10, 10, 50, 10, 50, 50};
  drawpoly(3, open);  // drawpoly does not close
  EXPECT_EQ(count(4), 41 + 40);
}

// Polygons of small coordinates are filled by exact steps along their
// edges, others by a division per edge and row: on random polygons, shapes
// with level edges and self-crossings, and at the clip's edges, the fill
// must be the spans between pairs of sorted row crossings at pixel centres,
// rounded inwards, as the division gives them.
TEST_F(GraphicsDraw, FillpolyIsTheSpansBetweenSortedCrossingsOfEachRow) {
  std::vector<std::vector<int>> polygons = {
      {100, 100, 200, 100, 100, 200},                          // a level edge
      {50, 50, 300, 80, 60, 200, 310, 190},                    // crossing itself
      {320, 20, 360, 300, 250, 90, 400, 90, 280, 300},         // a star
      {10, 10, 10, 10, 10, 10},                                // a point
      {-30, -20, 700, 40, 650, 400, -10, 360},                 // past every edge of the screen
      {0, 0, 5000, 100, 0, 200},                               // beyond the exact steps' bound
      {10, 0, 11, 10, 10, 10},  // two crossings in one pixel, the later edge's first
  };
  std::mt19937 random(11);
  for (int i = 0; i < 60; ++i) {
    std::vector<int> p;
    const int n = 3 + static_cast<int>(random() % 10);
    for (int k = 0; k < n; ++k) {
      p.push_back(static_cast<int>(random() % 760) - 60);
      p.push_back(static_cast<int>(random() % 460) - 60);
    }
    polygons.push_back(p);
  }
  const viewporttype views[] = {{0, 0, 639, 349, 1}, {120, 70, 400, 260, 1}, {120, 70, 400, 260, 0}};
  // An outline of the user pattern 0 draws nothing and leaves the fill's
  // pixels on the edges to be seen.
  for (const unsigned outline : {0xFFFFu, 0u})
  for (const viewporttype& view : views)
    for (const auto& p : polygons) {
      const int n = static_cast<int>(p.size() / 2);
      setlinestyle(USERBIT_LINE, outline, NORM_WIDTH);
      setviewport(0, 0, 639, 349, 1);
      cleardevice();
      setviewport(view.left, view.top, view.right, view.bottom, view.clip);
      setcolor(4);
      setfillstyle(HATCH_FILL, 2);
      for (int y = -400; y <= 800; ++y) {  // the reference fill
        std::vector<double> crossings;
        for (int i = 0; i < n; ++i) {
          const int j = (i + 1) % n, x0 = p[2 * i], y0 = p[2 * i + 1], x1 = p[2 * j], y1 = p[2 * j + 1];
          if (y0 != y1 && ((y >= y0 && y < y1) || (y >= y1 && y < y0)))
            crossings.push_back(x0 + static_cast<double>(y - y0) * (x1 - x0) / (y1 - y0));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
          const int xa = static_cast<int>(std::ceil(crossings[k])), xb = static_cast<int>(std::floor(crossings[k + 1]));
          if (xa <= xb) bar(xa, y, xb, y);
        }
      }
      drawpoly(n, p.data());
      line(p[2 * n - 2], p[2 * n - 1], p[0], p[1]);
      const std::vector<std::uint8_t> expected(pc::ega_screen().pixels,
                                               pc::ega_screen().pixels + pc::EGA_WIDTH * pc::EGA_HEIGHT);
      setviewport(0, 0, 639, 349, 1);
      cleardevice();
      setviewport(view.left, view.top, view.right, view.bottom, view.clip);
      fillpoly(n, p.data());
      for (int i = 0; i < pc::EGA_WIDTH * pc::EGA_HEIGHT; ++i)
        ASSERT_EQ(pc::ega_screen().pixels[i], expected[i])
            << "polygon of " << n << " starting " << p[0] << "," << p[1] << " in the viewport at " << view.left
            << ": pixel " << i % pc::EGA_WIDTH << "," << i / pc::EGA_WIDTH;
    }
}
