// A PC in EGA graphics mode, and ways to look at its screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/graphics.h"
#include "tests/support/fake_machine.h"

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
  }
  static int px(int x, int y) { return pc::ega_screen().pixels[y * pc::EGA_WIDTH + x]; }
  // Pixels of the colour in the screen rectangle (inclusive).
  static int count(int color, int left = 0, int top = 0, int right = pc::EGA_WIDTH - 1,
                   int bottom = pc::EGA_HEIGHT - 1) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) n += px(x, y) == color;
    return n;
  }
  static int nonzero() { return pc::EGA_WIDTH * pc::EGA_HEIGHT - count(0); }

  testing_support::FakeMachine machine;
};
