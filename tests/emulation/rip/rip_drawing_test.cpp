// Drawing commands against the library calls they stand for: each RIP line
// is rendered on a fresh emulator, then the same picture is drawn directly,
// and the two screens must be equal. A wrong field order, width or offset
// shows as a difference.
#include <gtest/gtest.h>

#include <functional>

#include "tests/emulation/rip/rip_fixture.h"

namespace {

using rip_testing::lit;
using rip_testing::pixel;
using rip_testing::RipTest;
using rip_testing::Screen;
using rip_testing::screen_now;

struct DrawCase {
  const char* name;
  std::string line;
  std::function<void()> reference;  // drawn in the whole-screen viewport, colour 7
};

std::ostream& operator<<(std::ostream& out, const DrawCase& c) { return out << c.name; }

class Drawing : public RipTest, public ::testing::WithParamInterface<DrawCase> {};

const int TRIANGLE[] = {10, 10, 100, 20, 50, 90, 10, 10};

INSTANTIATE_TEST_SUITE_P(
    Rip, Drawing,
    ::testing::Values(
        DrawCase{"Line", "L00001122", [] { line(0, 0, 37, 74); }},
        DrawCase{"Rectangle", "R0A0B2C3D", [] { rectangle(10, 11, 84, 121); }},
        DrawCase{"Bar", "S0104|B0A0B2C3D", [] { setfillstyle(1, 4); bar(10, 11, 84, 121); }},
        DrawCase{"Circle", "C2S2S0K", [] { circle(100, 100, 20); }},
        DrawCase{"Arc", "A2S2S002I0K", [] { arc(100, 100, 0, 90, 20); }},
        DrawCase{"PieSlice", "I2S2S002I0K", [] { pieslice(100, 100, 0, 90, 20); }},
        DrawCase{"OvalArc", "V2S2S002I0K0A", [] { ellipse(100, 100, 0, 90, 20, 10); }},
        DrawCase{"Oval", "O2S2S00A00K0A", [] { ellipse(100, 100, 0, 360, 20, 10); }},
        DrawCase{"OvalPieSlice", "i2S2S002I0K0A", [] { sector(100, 100, 0, 90, 20, 10); }},
        DrawCase{"FilledOval", "o2S2S0K0A", [] { fillellipse(100, 100, 20, 10); }},
        DrawCase{"Pixel", "c05|X0A0B", [] { putpixel(10, 11, 5); }},
        DrawCase{"Fill", "R0A0A2S2S|S0102|F0F0F07",
                 [] { rectangle(10, 10, 100, 100); setfillstyle(1, 2); floodfill(15, 15, 7); }},
        DrawCase{"LineStyle", "=0400FF03|L0A0A5K5K", [] { setlinestyle(4, 15 * 36 + 15, 3); line(10, 10, 200, 200); }},
        DrawCase{"FillPattern", "s01020408102040800E|B0000A0A0",
                 [] {
                   const char rows[8] = {1, 2, 4, 8, 36, 72, static_cast<char>(144), 32};
                   setfillpattern(rows, 14);
                   bar(0, 0, 360, 360);
                 }},
        DrawCase{"FontAndText", "Y01000300|m0A0A|THi",
                 [] { settextstyle(1, 0, 3); moveto(10, 10); outtext("Hi"); }},
        DrawCase{"TextXy", "@0A0AHello|TX",
                 [] { outtextxy(10, 10, "Hello"); outtext("X"); }},
        DrawCase{"Polygon", "P030A0A2S0K1E2I", [] { drawpoly(4, TRIANGLE); }},
        DrawCase{"FillPolygon", "p030A0A2S0K1E2I", [] { fillpoly(3, TRIANGLE); }},
        DrawCase{"BezierOneSegment", "Z00002S002S2S002S01", [] { line(0, 0, 0, 100); }},
        DrawCase{"BezierTwoSegmentsMidpoint", "Z0000002S2S2S2S0002",
                 [] { moveto(0, 0); lineto(50, 75); lineto(100, 0); }},
        DrawCase{"BezierTwoHundredIsOneTwentyEight", "Z0A0A2S5K5K2S6E6E5K",
                 [] { BEZIER(10, 10, 100, 200, 200, 100, 230, 230, 128); }},
        DrawCase{"ViewportOffsetsAndClips", "v0A0A1E1E|L00001111",
                 [] { setviewport(10, 10, 50, 50, 1); line(0, 0, 37, 37); }},
        DrawCase{"EraseViewOnlyTheWindow", "S010E|B00009Q9Q|v0A0A1E1E|E",
                 [] { setfillstyle(1, 14); bar(0, 0, 350, 350); setfillstyle(1, 0); bar(10, 10, 50, 50); }},
        DrawCase{"WrongLengthsDrawNothing", "L0000112|R0000112233|C0000|X000|@0A0|P0300000000|p",
                 [] {}},
        DrawCase{"PolygonCountPastTheTextIsIgnored", "P1Z0A0A2S0K1E2I", [] {}}));

TEST_P(Drawing, MatchesTheLibraryCalls) {
  const DrawCase& c = GetParam();
  feed("!|" + c.line + "\n");
  const Screen drawn = screen_now();
  rip.DISABLE();
  machine.reset();
  RIPEMULATORCLASS fresh;
  fresh.ENABLE();
  fresh.CURSOROFF();
  setviewport(0, 0, 639, 349, 1);
  setcolor(7);
  c.reference();
  EXPECT_EQ(drawn, screen_now());
  fresh.DISABLE();
  machine.reset();
  rip.ENABLE();
}

TEST_F(RipTest, StateCommandsKeepTheirValuesAndIgnoreWrongLengths) {
  feed("!|=0200FF03|S0509|Y02010400|W01|c0C\n");
  EXPECT_EQ(rip.CURLINESTYLE, 2);
  EXPECT_EQ(rip.CURUSERPATTERN, 15 * 36 + 15);
  EXPECT_EQ(rip.CURTHICKNESS, 3);
  EXPECT_EQ(rip.CURFILLSTYLE, 5);
  EXPECT_EQ(rip.CURFILLCOLOR, 9);
  EXPECT_EQ(rip.CURFONT, 2);
  EXPECT_EQ(rip.CURDIRECTION, 1);
  EXPECT_EQ(rip.CURCHARSIZE, 4);
  EXPECT_EQ(rip.CURWRITEMODE, 1);
  EXPECT_EQ(getcolor(), 12);
  feed("!|=0300FF0|S050|Y0201040|W1|c1\n");
  EXPECT_EQ(rip.CURLINESTYLE, 2);
  EXPECT_EQ(rip.CURFILLSTYLE, 5);
  EXPECT_EQ(rip.CURFONT, 2);
  EXPECT_EQ(rip.CURWRITEMODE, 1);
  EXPECT_EQ(rip.CURCOLOR, 12);
  // A four-digit pattern keeps its low 16 bits.
  feed("!|=04ZZZZ01\n");
  EXPECT_EQ(rip.CURUSERPATTERN, 1679615 & 0xFFFF);
}

// "W" 01 makes the commands drawn with lines exclusive-or their pixels: the
// same figure twice leaves the screen as it was. Copy mode draws as before,
// and filled figures and text replace pixels in either mode.
TEST_F(RipTest, WriteModeOneDrawsLineCommandsWithExclusiveOr) {
  struct Case {
    const char* name;
    std::string command;
  } cases[] = {
      {"line", "L0A0B5K3D"},
      {"rectangle", "R0A0B2C3D"},
      {"polygon", "P03" "0A0A" "2S0K" "1E2S"},
      {"bezier", "Z0A0A2S002S2S5K5K08"},
  };
  feed("!|c0B|S010C\n");
  for (const Case& c : cases) {
    feed("!|E|B00000S0S\n");  // a background to exclusive-or with
    const Screen background = screen_now();
    feed("!|W01|" + c.command + "\n");
    const Screen once = screen_now();
    EXPECT_NE(once, background) << c.name;
    int inverted = 0;
    for (std::size_t i = 0; i < once.size(); ++i)
      if (once[i] != background[i]) {
        ++inverted;
        ASSERT_EQ(once[i], background[i] ^ 11) << c.name << ": pixel " << i % 640 << "," << i / 640;
      }
    EXPECT_GT(inverted, 20) << c.name;
    feed("!|" + c.command + "\n");
    const Screen twice = screen_now();
    for (std::size_t i = 0; i < twice.size(); ++i)
      ASSERT_EQ(twice[i], background[i]) << c.name << " drawn twice: pixel " << i % 640 << "," << i / 640;
    feed("!|W00|" + c.command + "|" + c.command + "\n");
    const Screen copied = screen_now();
    for (std::size_t i = 0; i < once.size(); ++i)
      if (once[i] != background[i]) {
        ASSERT_EQ(copied[i], 11) << c.name << " in copy mode";
      }
  }
  // Filled figures and text, the cursor and what follows the line commands
  // replace pixels as before.
  feed("!|W01|E|o2S2S0A0A|p03" "0A0A" "2S0K" "1E2S|@0A5KX\n");
  const Screen in_xor = screen_now();
  feed("!|W00|E|o2S2S0A0A|p03" "0A0A" "2S0K" "1E2S|@0A5KX\n");
  EXPECT_EQ(screen_now(), in_xor);
}

TEST_F(RipTest, BezierWithoutSegmentsNeitherDrawsNorMoves) {
  feed("!|m0A0B|Z00002S002S2S002S00\n");
  EXPECT_EQ(lit(screen_now()), 0);
  EXPECT_EQ(rip.PENX, 10);
  EXPECT_EQ(rip.PENY, 11);
  feed("!|Z00002S002S2S002S01\n");  // one segment ends on the last point
  EXPECT_EQ(rip.PENX, 0);
  EXPECT_EQ(rip.PENY, 100);
}

TEST_F(RipTest, ViewportCommandSetsTheGraphicsWindow) {
  feed("!|m0505|v0000A090\n");
  EXPECT_EQ(rip.GRAPHLEFT, 0);
  EXPECT_EQ(rip.GRAPHTOP, 0);
  EXPECT_EQ(rip.GRAPHRIGHT, 360);
  EXPECT_EQ(rip.GRAPHBOTTOM, 324);
  EXPECT_EQ(rip.PENX, 0);
  EXPECT_EQ(rip.PENY, 0);
}

TEST_F(RipTest, PaletteCommands) {
  feed("!|Q0001020304050607080910111213141F|a0F0Z\n");
  const std::uint8_t* palette = pc::ega_screen().palette;
  EXPECT_EQ(palette[1], 1);
  EXPECT_EQ(palette[9], 9);
  EXPECT_EQ(palette[10], 36);
  EXPECT_EQ(palette[14], 40);
  EXPECT_EQ(palette[15], 35);
  feed("!|Q000102\n");
  EXPECT_EQ(palette[2], 2);
}

}  // namespace
