// Text blocks, the vertical region copy, scene files and "#".
#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

class TextBlocks : public RipUiTest {
 protected:
  static std::vector<int> snapshot(int left, int top, int right, int bottom) {
    std::vector<int> p;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) p.push_back(px(x, y));
    return p;
  }
  // The screen region after `draw` ran on a cleared screen with the whole
  // screen as the viewport and the drawing colour 7.
  std::vector<int> reference(const std::function<void()>& draw) {
    setviewport(0, 0, 639, 349, 1);
    clearviewport();
    setcolor(7);
    draw();
    return snapshot(100, 100, 199, 149);
  }
};

// Block 100-199 x 100-149, 100 pixels wide, 8 x 8 text.
const std::string BLOCK = "1T2S2S5J4500";

TEST_F(TextBlocks, PlainLinesStackFromTheBlocksLeftEdge) {
  rip_line(BLOCK + "|1t0AB|1t0|1t0CDEF");
  const std::vector<int> drawn = snapshot(100, 100, 199, 149);
  EXPECT_EQ(rip.TEXTBLOCKLINE, 3) << "a line with only its flag still counts";
  EXPECT_EQ(drawn, reference([] {
              outtextxy(100, 100, "AB");
              outtextxy(100, 116, "CDEF");
            }));
}

TEST_F(TextBlocks, FullJustificationSpreadsOnePixelAtATime) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, const char*>> glyphs;  // screen x of each character
  } cases[] = {
      {"A B", {{100, "A"}, {192, "B"}}},                // 76 pixels: 38 to A, 38 to the space
      {"A B   ", {{100, "A"}, {192, "B"}}},             // trailing spaces go first
      {"  A B", {{116, "A"}, {192, "B"}}},              // the indent stays, the rest spreads
      {"ABCD", {{100, "A"}, {131, "B"}, {162, "C"}, {192, "D"}}},  // 68 over three: 23, 23, 22
      {"Q", {{100, "Q"}}},
  };
  for (const Case& c : cases) {
    rip_line("*|" + BLOCK + "|1t1" + c.text);
    const std::vector<int> drawn = snapshot(100, 100, 199, 149);
    EXPECT_EQ(drawn, reference([&] {
                for (const auto& [x, glyph] : c.glyphs) outtextxy(x, 100, glyph);
              }))
        << c.text;
  }
  rip_line("*|" + BLOCK + "|1t1    |1t");
  EXPECT_EQ(count(0, 0, 0, 639, 349), 640 * 350) << "only spaces draw nothing";
  EXPECT_EQ(rip.TEXTBLOCKLINE, 1) << "but count as a line; an empty argument does not";
}

TEST_F(TextBlocks, EndRestoresTheWindowAndPosition) {
  rip_line("v0A0A9Q9Q|m0505|" + BLOCK);
  EXPECT_EQ(std::vector<int>({rip.GRAPHLEFT, rip.GRAPHTOP, rip.GRAPHRIGHT, rip.GRAPHBOTTOM}),
            std::vector<int>({100, 100, 199, 149}));
  rip_line("1E");
  EXPECT_EQ(std::vector<int>({rip.GRAPHLEFT, rip.GRAPHTOP, rip.GRAPHRIGHT, rip.GRAPHBOTTOM, rip.PENX, rip.PENY}),
            std::vector<int>({10, 10, 350, 350, 5, 5}));
}

TEST_F(TextBlocks, RegionCopyWidensToByteBoundariesAndStopsAboveRow349) {
  for (int x = 0; x <= 40; ++x)
    for (int y = 0; y < 10; ++y) putpixel(x, y, x % 15 + 1);
  rip_line("1G0D000K09002S");  // left 13, right 20, rows 0-9 to row 100
  for (int x = 0; x <= 40; ++x) {
    const int want = x >= 8 && x <= 24 ? x % 15 + 1 : 0;
    EXPECT_EQ(px(x, 100), want) << x;
    EXPECT_EQ(px(x, 109), want) << x;
  }
  rip_line("1G0D000K09009G");  // the last row would be 349
  EXPECT_EQ(px(10, 349), 0);
  rip_line("1G0D000K09009F");
  EXPECT_EQ(px(10, 348), 11);
  EXPECT_EQ(px(10, 339), 11);
}

TEST_F(TextBlocks, ScenesPlayThroughTheEmulatorAndNestingIsBounded) {
  const std::filesystem::path folder = use_icon_folder();
  std::filesystem::current_path(folder);
  const std::string scene = "scene.rip", self = "SELF.RIP";
  write_file(scene, {'!', '|', 'c', '0', 'E', '|', 'X', '2', 'S', '2', 'S', '\n'});
  const std::string again = "!|1R00000000" + self + "\nx";
  write_file(self, std::vector<char>(again.begin(), again.end()));

  rip_line("1R00000000" + scene + "|c01");
  EXPECT_EQ(px(100, 100), 14);
  EXPECT_EQ(rip.CURCOLOR, 14) << "the rest of the line was text after the scene";

  const int column = rip.TEXTCOLUMN;
  rip_line("1R00000000" + self);
  EXPECT_EQ(rip.TEXTCOLUMN - column, 8) << "eight scenes deep, each showing its x";
}

TEST_F(TextBlocks, AMissingSceneStillEndsTheRipLine) {
  rip_line("1R00000000NO-SUCH.RIP|c01");
  EXPECT_EQ(rip.CURCOLOR, 7);
  EXPECT_EQ(rip.RIPACTIVE, 0);
  EXPECT_EQ(rip.TEXTCOLUMN, 3) << "c01 was shown as text";
  rip_line("1R0000000");  // no name
  EXPECT_EQ(rip.RIPACTIVE, 0);
}

TEST_F(TextBlocks, NoMoreShowsTheCursorMidLine) {
  send("!|#|c01|X0505");
  EXPECT_EQ(rip.CURSORSHOWN, 1);
  EXPECT_NE(px(0, 7), 0) << "the underline cursor of cell 0, 0";
  EXPECT_EQ(rip.CURCOLOR, 1);
  EXPECT_EQ(px(5, 5), 0) << "the pixel command is still pending";
  send("\n");
  EXPECT_EQ(px(5, 5), 1);
}

}  // namespace
