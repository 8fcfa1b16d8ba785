#include <vector>

#include "tests/platform/graphics_fixture.h"

using GraphicsImage = GraphicsTest;

namespace {
// Colour of column x, row y of the test figure: every colour appears.
int figure(int x, int y) { return (x + 3 * y) & 15; }
}  // namespace

TEST_F(GraphicsImage, ImagesizeCountsHeaderPlanesAndReservedBytes) {
  struct Case {
    int l, t, r, b;
    unsigned size;
  } cases[] = {
      {0, 0, 0, 0, 4 + 4 + 2},
      {0, 0, 7, 0, 4 + 4 + 2},
      {0, 0, 8, 0, 4 + 8 + 2},
      {9, 5, 0, 0, 4 + 4 * 2 * 6 + 2},     // corners in either order
      {0, 0, 15, 8190, 65534},             // 65528 bytes of pixels: fits
      {0, 0, 7, 16382, 0xFFFF},            // 65532 bytes: too large
      {0, 0, 639, 204, 0xFFFF},
      {0, 0, 639, 203, 4 + 320 * 204 + 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(imagesize(c.l, c.t, c.r, c.b), c.size) << c.l << "," << c.t << " " << c.r << "," << c.b;
}

TEST_F(GraphicsImage, LayoutIsPlanarRowsAsInIconFiles) {
  for (int x = 0; x < 10; ++x) putpixel(x, 0, x < 8 ? 0 : 0);
  putpixel(0, 0, 1);   // blue, stored last
  putpixel(1, 0, 2);   // green
  putpixel(2, 0, 4);   // red
  putpixel(3, 0, 8);   // intensity, stored first
  putpixel(9, 0, 15);  // second byte of every plane
  putpixel(0, 1, 6);
  std::vector<std::uint8_t> image(imagesize(0, 0, 9, 1));
  ASSERT_EQ(image.size(), 4u + 2 * 4 * 2 + 2);
  getimage(0, 0, 9, 1, image.data());
  const std::vector<std::uint8_t> expected = {
      9,    0, 1,    0,                                   // width - 1, height - 1
      0x10, 0x40, 0x20, 0x40, 0x40, 0x40, 0x80, 0x40,     // row 0: intensity, red, green, blue
      0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00,     // row 1: colour 6 at x 0
      0,    0,
  };
  EXPECT_EQ(image, expected);
}

TEST_F(GraphicsImage, PutimageRoundTripsInAllFiveModes) {
  const int w = 21, h = 9;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) putpixel(x, y, figure(x, y));
  std::vector<std::uint8_t> image(imagesize(0, 0, w - 1, h - 1));
  getimage(0, 0, w - 1, h - 1, image.data());

  struct Mode {
    int op;
    int (*apply)(int dst, int src);
  } modes[] = {
      {COPY_PUT, [](int, int s) { return s; }},
      {XOR_PUT, [](int d, int s) { return d ^ s; }},
      {OR_PUT, [](int d, int s) { return d | s; }},
      {AND_PUT, [](int d, int s) { return d & s; }},
      {NOT_PUT, [](int, int s) { return ~s & 15; }},
  };
  for (const Mode& m : modes) {
    // A background that differs from the figure everywhere.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) putpixel(300 + x, 100 + y, (x * 5 + y) & 15);
    putimage(300, 100, image.data(), m.op);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(px(300 + x, 100 + y), m.apply((x * 5 + y) & 15, figure(x, y)))
            << "mode " << m.op << " at " << x << "," << y;
    EXPECT_EQ(px(300 + w, 100), 0) << "nothing beyond the image";
  }
}

TEST_F(GraphicsImage, PutimageIsPlacedInTheViewportButClippedOnlyByTheScreen) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) putpixel(x, y, 9);
  std::vector<std::uint8_t> image(imagesize(0, 0, 9, 3));
  getimage(0, 0, 9, 3, image.data());
  cleardevice();

  setviewport(200, 100, 249, 119, 1);
  putimage(45, 18, image.data(), COPY_PUT);  // reaches past the viewport
  EXPECT_EQ(count(9), 40);
  EXPECT_EQ(px(254, 121), 9);

  cleardevice();
  setviewport(600, 340, 639, 349, 1);
  putimage(31, 0, image.data(), COPY_PUT);  // right edge at 640: not drawn at all
  EXPECT_EQ(nonzero(), 0);
  putimage(30, 8, image.data(), COPY_PUT);  // right edge 639, rows 348-351: cut
  EXPECT_EQ(count(9), 20);
  EXPECT_EQ(px(639, 349), 9);
}

TEST_F(GraphicsImage, GetimageReadsRelativeToTheViewport) {
  setviewport(100, 50, 639, 349, 1);
  putpixel(0, 0, 12);
  std::vector<std::uint8_t> image(imagesize(0, 0, 0, 0));
  getimage(0, 0, 0, 0, image.data());
  setviewport(0, 0, 639, 349, 1);
  putimage(0, 0, image.data(), COPY_PUT);
  EXPECT_EQ(px(0, 0), 12);
}

// Eight pixels at a time while they are all on the screen, one at a time
// where the rectangle leaves it: off the screen reads as colour 0.
TEST_F(GraphicsImage, GetimageAcrossTheScreensEdgesReadsEachPixelOnceAndZeroBeyond) {
  for (int y = 0; y < pc::EGA_HEIGHT; ++y)
    for (int x = 0; x < pc::EGA_WIDTH; ++x) putpixel(x, y, figure(x, y) ^ (x >> 3 & 15));
  struct Case {
    int left, top, right, bottom;
  } cases[] = {{-13, -2, 20, 3}, {611, 100, 650, 104}, {617, 100, 650, 104}, {3, 347, 41, 352}, {-1, 10, 640, 10}, {5, 5, 5, 5}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image(imagesize(c.left, c.top, c.right, c.bottom));
    getimage(c.left, c.top, c.right, c.bottom, image.data());
    const int width = c.right - c.left + 1, bpl = (width + 7) / 8;
    for (int row = 0; row <= c.bottom - c.top; ++row)
      for (int col = 0; col < width; ++col) {
        int color = 0;
        for (int plane = 0; plane < 4; ++plane)
          if (image[4 + row * 4 * bpl + plane * bpl + col / 8] & (0x80 >> (col % 8))) color |= 8 >> plane;
        ASSERT_EQ(color, static_cast<int>(getpixel(c.left + col, c.top + row)))
            << "rectangle from " << c.left << "," << c.top << ", pixel " << col << "," << row;
      }
  }
}
