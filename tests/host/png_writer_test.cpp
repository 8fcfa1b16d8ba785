#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/files/png_writer.h"
#include "platform/graphics.h"
#include "tests/support/fake_machine.h"
#include "tests/support/rgb_picture.h"

namespace {

using Image = testing_support::RgbPicture;
using testing_support::read_png;

std::string temp_png(const char* name) { return std::string(::testing::TempDir()) + name; }

}  // namespace

TEST(EgaColours, TwoBitsPerChannelInTheRgbRGBLayout) {
  struct Case {
    std::uint8_t value;
    std::uint32_t rgb;
  } cases[] = {
      {0x00, 0x000000}, {0x01, 0x0000AA}, {0x08, 0x000055}, {0x10, 0x005500}, {0x07, 0xAAAAAA}, {0x14, 0xAA5500},
      {0x38, 0x555555}, {0x3F, 0xFFFFFF}, {0x24, 0xFF0000}, {0x09, 0x0000FF},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::ega_rgb(c.value), c.rgb) << int(c.value);
}

TEST(PngWriter, EgaScreenGoesThroughThePalette) {
  testing_support::FakeMachine machine;
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  putpixel(0, 0, 6);
  putpixel(639, 349, 15);
  putpixel(10, 5, 4);
  setpalette(4, 0x3F);
  std::string path = temp_png("ega.png");
  ASSERT_TRUE(host::write_ega_png(path));
  Image png = read_png(path);
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 350);
  EXPECT_EQ(png.at(0, 0), 0xAA5500u);  // colour 6 shows brown (EGA value 20)
  EXPECT_EQ(png.at(639, 349), 0xFFFFFFu);
  EXPECT_EQ(png.at(10, 5), 0xFFFFFFu);
  EXPECT_EQ(png.at(1, 0), 0x000000u);
  std::remove(path.c_str());
}

TEST(PngWriter, TextScreenInEightBySixteenCells) {
  std::vector<std::uint8_t> cells(4000);
  for (int i = 0; i < 2000; ++i) {
    cells[2 * i] = ' ';
    cells[2 * i + 1] = 0x07;
  }
  cells[0] = 0xDB;  // full block, yellow on blue
  cells[1] = 0x1E;
  cells[2 * 81] = ' ';  // row 1, column 1: blinking attribute
  cells[2 * 81 + 1] = 0x9F;
  cells[2 * 1999] = 'A';
  cells[2 * 1999 + 1] = 0x0C;

  for (bool blink : {true, false}) {
    std::string path = temp_png("text.png");
    ASSERT_TRUE(host::write_text_png(path, cells.data(), blink));
    Image png = read_png(path);
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 400);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(png.at(x, y), 0xFFFF55u) << x << "," << y;
    EXPECT_EQ(png.at(8, 0), 0x000000u);
    EXPECT_EQ(png.at(8 + 3, 16 + 3), blink ? 0x0000AAu : 0x5555FFu);
    int red = 0;
    for (int y = 384; y < 400; ++y)
      for (int x = 632; x < 640; ++x) red += png.at(x, y) == 0xFF5555u;
    EXPECT_GT(red, 10) << "the last cell holds a light red A";
    std::remove(path.c_str());
  }
}

TEST(PngWriter, UnwritablePathIsReported) {
  std::vector<std::uint8_t> cells(4000);
  EXPECT_FALSE(host::write_text_png("/nonexistent-dir/x.png", cells.data()));
}

// Both screens have 16 colours: 4-bit palette images, a sixth of RGB's data.
TEST(PngWriter, ScreensAreFourBitPaletteImages) {
  testing_support::FakeMachine machine;
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  std::vector<std::uint8_t> cells(4000, 0x07);
  const std::string ega = temp_png("ega4.png"), text = temp_png("text4.png");
  ASSERT_TRUE(host::write_ega_png(ega));
  ASSERT_TRUE(host::write_text_png(text, cells.data()));
  for (const std::string& path : {ega, text}) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    unsigned char header[26] = {};
    ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
    EXPECT_EQ(header[24], 4) << path << ": bits a pixel";
    EXPECT_EQ(header[25], PNG_COLOR_TYPE_PALETTE) << path;
    std::remove(path.c_str());
  }
}
