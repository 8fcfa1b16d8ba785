#include "host/presenters/sixel_view.h"

#include <gtest/gtest.h>
#include <sixel.h>

#include <cstdlib>
#include <regex>
#include <vector>

#include "platform/graphics.h"

namespace {

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB per pixel
};

// The sixel image inside what the view sent, decoded by libsixel.
Decoded decode(const std::string& sent) {
  Decoded d;
  const std::size_t start = sent.find("\x1bP");
  const std::size_t end = sent.find("\x1b\\", start);
  if (start == std::string::npos || end == std::string::npos) return d;
  std::string sixel = sent.substr(start, end + 2 - start);
  unsigned char *pixels = nullptr, *palette = nullptr;
  int colours = 0;
  if (SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()), static_cast<int>(sixel.size()),
                                    &pixels, &d.width, &d.height, &palette, &colours, nullptr)))
    return d;
  for (int i = 0; i < d.width * d.height; ++i) {
    const unsigned char* c = palette + pixels[i] * 3;
    d.rgb.push_back(static_cast<std::uint32_t>(c[0] << 16 | c[1] << 8 | c[2]));
  }
  std::free(pixels);
  std::free(palette);
  return d;
}

// Sixel colours are percentages: a channel comes back within 1 of 255 / 100.
bool same_colour(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

std::vector<std::uint8_t> pattern() {
  std::vector<std::uint8_t> frame(pc::EGA_WIDTH * pc::EGA_HEIGHT);
  for (int y = 0; y < pc::EGA_HEIGHT; ++y)
    for (int x = 0; x < pc::EGA_WIDTH; ++x) frame[y * pc::EGA_WIDTH + x] = static_cast<std::uint8_t>((x / 7 + y / 5) % 16);
  return frame;
}

}  // namespace

// A terminal's pixel report is taken only when its cells come out sane.
TEST(SixelView, TheAreaTakesOnlySaneCellSizesAndStaysBounded) {
  const struct {
    const char* name;
    int columns, rows, x_pixels, y_pixels;
    int area_columns, area_rows, cell_width, cell_height;
  } cases[] = {
      {"a terminal that reports its pixels", 100, 30, 1000, 600, 80, 28, 10, 20},
      {"no pixels reported", 100, 30, 0, 0, 80, 28, 8, 16},
      {"fewer pixels than cells", 100, 30, 50, 20, 80, 28, 8, 16},
      {"one pixel", 100, 30, 1, 1, 80, 28, 8, 16},
      {"65535 x 65535 pixels", 100, 30, 65535, 65535, 80, 28, 8, 16},
      {"the largest sane cells", 80, 25, 80 * 64, 25 * 128, 80, 23, 64, 128},
      {"cells just too wide", 80, 25, 80 * 65, 25 * 16, 80, 23, 8, 16},
      {"thousands of rows", 80, 60000, 0, 0, 80, host::MAX_PICTURE_HEIGHT / 16, 8, 16},
      {"a terminal of one cell", 1, 1, 0, 0, 1, 1, 8, 16},
  };
  for (const auto& c : cases) {
    const host::SixelArea a = host::sixel_area_for(c.columns, c.rows, c.x_pixels, c.y_pixels);
    EXPECT_EQ(a.columns, c.area_columns) << c.name;
    EXPECT_EQ(a.rows, c.area_rows) << c.name;
    EXPECT_EQ(a.cell_width, c.cell_width) << c.name;
    EXPECT_EQ(a.cell_height, c.cell_height) << c.name;
    EXPECT_LE(a.height(), host::MAX_PICTURE_HEIGHT) << c.name;
  }
}

TEST(SixelView, DeviceAttributesNameSixelByAttributeFour) {
  const struct {
    const char* reply;
    bool sixel;
  } cases[] = {
      {"\x1b[?63;1;2;4;6;9;15c", true}, {"\x1b[?4c", true},    {"\x1b[?62;1;6c", false},
      {"\x1b[?64;14;44c", false},       {"\x1b[?1;2c", false}, {"", false},
      {"\x1b[?63;1;4", false},  // no end yet
  };
  for (const auto& c : cases) EXPECT_EQ(host::device_attributes_say_sixel(c.reply), c.sixel) << c.reply + 1;
}

// Cells of 9 x 17 pixels: the picture scales 640 x 350 to 720 x 391 unevenly,
// and each terminal pixel must show the EGA pixel its centre falls on.
TEST(SixelView, TheWholePictureDecodesToTheScaledFrameBuffer) {
  const host::SixelArea area{80, 23, 9, 17};
  host::SixelView view(area);
  const std::vector<std::uint8_t> frame = pattern();
  const std::string sent = view.update(frame.data(), pc::EGA_DEFAULT_PALETTE, 1'000'000);
  EXPECT_EQ(sent.rfind("\x1b" "7\x1b[1;1H", 0), 0u) << "drawn from the top left cell";
  const Decoded d = decode(sent);
  ASSERT_EQ(d.width, 720);
  ASSERT_EQ(d.height, 391);
  int wrong = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const int ex = host::picture_to_ega(x, 720, 640), ey = host::picture_to_ega(y, 391, 350);
      const std::uint32_t want = pc::ega_rgb(pc::EGA_DEFAULT_PALETTE[frame[ey * pc::EGA_WIDTH + ex]]);
      if (!same_colour(d.rgb[y * d.width + x], want) && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " shows " << d.rgb[y * d.width + x] << " not " << want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(SixelView, OnlyChangedCellsAreSentAtMostTwentyTimesASecond) {
  const host::SixelArea area{80, 25, 8, 14};  // 640 x 350: one terminal pixel per EGA pixel
  host::SixelView view(area);
  std::vector<std::uint8_t> frame = pattern();
  std::uint64_t now = 1'000'000;
  ASSERT_FALSE(view.update(frame.data(), pc::EGA_DEFAULT_PALETTE, now).empty());
  EXPECT_EQ(view.update(frame.data(), pc::EGA_DEFAULT_PALETTE, now += 100'000), "") << "nothing changed";

  frame[100 * pc::EGA_WIDTH + 321] ^= 1;  // cell row 7, column 40
  frame[101 * pc::EGA_WIDTH + 330] ^= 1;  // cell column 41
  const std::string sent = view.update(frame.data(), pc::EGA_DEFAULT_PALETTE, now += 100'000);
  EXPECT_EQ(sent.rfind("\x1b" "7\x1b[8;41H", 0), 0u) << sent.substr(0, 12);
  const Decoded d = decode(sent);
  EXPECT_EQ(d.width, 16);
  EXPECT_EQ(d.height, 14);

  frame[0] ^= 1;
  EXPECT_EQ(view.update(frame.data(), pc::EGA_DEFAULT_PALETTE, now += 20'000), "") << "too soon: kept for later";
  EXPECT_TRUE(view.holding());
  const std::string later = view.update(frame.data(), pc::EGA_DEFAULT_PALETTE, now += 40'000);
  EXPECT_EQ(later.rfind("\x1b" "7\x1b[1;1H", 0), 0u);
  EXPECT_FALSE(view.holding());

  std::uint8_t palette[16];
  std::copy(pc::EGA_DEFAULT_PALETTE, pc::EGA_DEFAULT_PALETTE + 16, palette);
  palette[3] = 63;
  EXPECT_EQ(decode(view.update(frame.data(), palette, now += 100'000)).width, 640) << "a palette change redraws all";
}

TEST(SixelView, MouseReportsAreTakenOutOfTheKeysEvenWhenSplit) {
  std::string pending;
  std::vector<host::TerminalMouse> reports;
  EXPECT_EQ(host::take_mouse_reports("a\x1b[<0;12;5Mb\x1b[<0;12;5m", pending, reports), "ab");
  EXPECT_EQ(host::take_mouse_reports("\x1b[<2;3", pending, reports), "");
  EXPECT_EQ(host::take_mouse_reports(";4Mc\x1b[A\x1b[<64;1;1M", pending, reports), "c\x1b[A") << "wheel dropped";
  EXPECT_EQ(host::take_mouse_reports("\x1b[<0;x", pending, reports), "\x1b[<0;x") << "not a report: keys";
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[0].press);
  EXPECT_EQ(reports[0].column, 12);
  EXPECT_EQ(reports[0].row, 5);
  EXPECT_FALSE(reports[1].press);
  EXPECT_EQ(reports[2].button, 2);
  EXPECT_EQ(reports[2].column, 3);
  EXPECT_EQ(reports[2].row, 4);
}
