// Scrolls of the frame buffer, both by moving the screen's start through the
// ring and by copying rows, against what a scroll means: the region's pixels
// take the ones below them, and no other pixel changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/graphics.h"

namespace {

constexpr int W = pc::EGA_WIDTH, H = pc::EGA_HEIGHT;
using Screen = std::vector<std::uint8_t>;

Screen shown() {
  const std::uint8_t* p = pc::ega_screen().pixels;
  return Screen(p, p + W * H);
}

// Rows and columns all distinct, and different in every round.
void paint_pattern(Screen& model, int round) {
  std::uint8_t* p = pc::ega_pixels();
  for (int i = 0; i < W * H; ++i) p[i] = static_cast<std::uint8_t>(i / W * 7 + i % W * 3 + round * 11);
  model = shown();
}

struct Scroll {
  int left, top, right, bottom, rows;
};

void scroll_model(Screen& s, const Scroll& c) {
  for (int y = std::max(c.top, 0); y <= std::min(c.bottom, H - 1 - c.rows); ++y)
    for (int x = std::max(c.left, 0); x <= std::min(c.right, W - 1); ++x) s[y * W + x] = s[(y + c.rows) * W + x];
}

// The first pixel where the screen differs from the model, or "".
std::string first_difference(const Screen& model) {
  const Screen now = shown();
  const auto at = std::mismatch(now.begin(), now.end(), model.begin());
  if (at.first == now.end()) return "";
  const long i = at.first - now.begin();
  return "pixel " + std::to_string(i % W) + "," + std::to_string(i / W) + " is " + std::to_string(*at.first) +
         ", not " + std::to_string(*at.second);
}

TEST(FrameBufferScroll, EveryPixelIsAsTheScrollMeansByRingAndByCopy) {
  struct Case {
    const char* what;
    Scroll scroll;
    int times;
    bool by_ring;  // where the ring is allowed
  } cases[] = {
      {"a full-screen window of 8 x 8 cells", {0, 0, 639, 335, 8}, 3, true},
      {"a full-screen window of 8 x 14 cells", {0, 0, 639, 335, 14}, 3, true},
      {"a window clear of the screen's top and bottom", {0, 40, 639, 300, 14}, 5, true},
      {"a region a little taller than the rows outside it", {0, 100, 639, 275, 8}, 4, true},
      {"a region shorter than the rows outside it", {0, 100, 639, 250, 8}, 4, false},
      {"a window narrower than the screen", {8, 0, 631, 335, 8}, 3, false},
      {"one row at a time", {0, 0, 639, 348, 1}, 5, true},
      {"rows reaching the screen's last row", {0, 20, 639, 335, 14}, 3, true},
      {"more rows than the region holds", {0, 0, 639, 5, 8}, 2, false},
      {"a region past every edge of the screen", {-16, -8, 700, 400, 14}, 3, true},
      {"the view round the ring several times", {0, 0, 639, 335, 8}, 200, true},
      {"one row round the ring", {0, 3, 639, 346, 1}, 400, true},
      {"a window clear of the top and bottom, round the ring", {0, 40, 639, 300, 14}, 100, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    for (const bool ring : {true, false}) {
      const Screen before_switch = shown();
      pc::set_frame_ring_allowed(ring);
      ASSERT_EQ(first_difference(before_switch), "") << "turning the ring " << (ring ? "on" : "off");
      Screen model;
      paint_pattern(model, ++round);
      for (int i = 0; i < c.times; ++i) {
        pc::ega_scroll_up(c.scroll.left, c.scroll.top, c.scroll.right, c.scroll.bottom, c.scroll.rows);
        scroll_model(model, c.scroll);
        ASSERT_EQ(first_difference(model), "") << c.what << (ring ? " by the ring" : " by copy") << ", scroll "
                                               << i + 1;
        if (i == 0 && ring) {
          EXPECT_EQ(pc::frame_ring_in_use(), c.by_ring) << c.what;
        }
        // New text in the row the window brought in, as a text window writes it.
        std::uint8_t* p = pc::ega_pixels();
        const int y = std::min(c.scroll.bottom, H - 1 - c.scroll.rows) + 1;
        for (int x = 0; x < W; x += 5) p[y * W + x] = static_cast<std::uint8_t>(x + i);
        for (int x = 0; x < W; x += 5) model[y * W + x] = static_cast<std::uint8_t>(x + i);
      }
    }
  }
}

// After the ring has wrapped, the displays' contiguous view, the library's
// reads and writes and the writable frame buffer are one screen.
TEST(FrameBufferScroll, EveryReaderSeesOneScreenAfterTheRingWraps) {
  pc::set_frame_ring_allowed(true);
  Screen model;
  paint_pattern(model, 1);
  const Scroll s{0, 0, 639, 335, 14};
  for (int i = 0; i < 60; ++i) {
    pc::ega_scroll_up(s.left, s.top, s.right, s.bottom, s.rows);
    scroll_model(model, s);
  }
  ASSERT_TRUE(pc::frame_ring_in_use());
  ASSERT_EQ(first_difference(model), "");
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(getpixel(x, y), unsigned{model[y * W + x]}) << x << "," << y;
  putpixel(639, 349, 9);
  putpixel(0, 0, 10);
  EXPECT_EQ(pc::ega_screen().pixels[W * H - 1], 9);
  EXPECT_EQ(pc::ega_pixels()[0], 10);
}

}  // namespace
