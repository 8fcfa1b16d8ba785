#include <string>
#include <vector>

#include "platform/graphics_fonts.h"
#include "tests/platform/graphics_fixture.h"

using StrokedFonts = GraphicsTest;

// The ten stroked fonts are ten looks: two fonts drawing most letters alike
// (as the Hershey faces that are one design under two names do) would leave
// a scene's choice of font unseen.
TEST_F(StrokedFonts, NoTwoFontsDrawTheSameLetters) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::vector<std::vector<std::string>> drawn(10);
  setcolor(15);
  for (int font = 1; font <= 10; ++font) {
    settextstyle(font, HORIZ_DIR, 4);
    for (char letter : letters) {
      cleardevice();
      const char text[2] = {letter, 0};
      outtextxy(20, 20, text);
      const std::uint8_t* pixels = pc::ega_screen().pixels;
      drawn[font - 1].emplace_back(pixels, pixels + 200 * pc::EGA_WIDTH);
      ASSERT_GT(nonzero(), 0) << pc::gfx::STROKE_FONTS[font - 1].name << " " << letter;
    }
  }
  for (int a = 0; a < 10; ++a)
    for (int b = a + 1; b < 10; ++b) {
      int alike = 0;
      for (std::size_t i = 0; i < letters.size(); ++i) alike += drawn[a][i] == drawn[b][i];
      EXPECT_LT(alike, 5) << pc::gfx::STROKE_FONTS[a].name << " and " << pc::gfx::STROKE_FONTS[b].name;
    }
}
