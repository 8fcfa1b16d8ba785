#include "platform/devices.h"
#include "tests/platform/graphics_fixture.h"

TEST(GraphicsStart, InitgraphSetsMode10AndClosegraphRestoresTheModeBefore) {
  testing_support::FakeMachine machine;
  REGS r{};
  r.x.ax = 0x0001;  // 40-column text
  int86(0x10, &r, &r);
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_EQ(driver, EGA);
  EXPECT_EQ(mode, EGAHI);
  EXPECT_EQ(pc::video_mode(), 0x10);
  EXPECT_EQ(getmaxx(), 639);
  EXPECT_EQ(getmaxy(), 349);
  closegraph();
  EXPECT_EQ(pc::video_mode(), 1);
}

TEST(GraphicsStart, FailureCanBeForcedBySettingAndByWiring) {
  testing_support::FakeMachine machine;
  for (int way = 0; way < 2; ++way) {
    if (way == 0) pc::set_graphics_available(false);
    machine.wiring.graphics_fail = way == 1;
    machine.reset();
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(driver, grNotDetected) << way;
    EXPECT_EQ(graphresult(), grNotDetected) << way;
    EXPECT_EQ(graphresult(), grOk) << "reading the result resets it";
    EXPECT_EQ(pc::video_mode(), 3) << way;
    pc::set_graphics_available(true);
  }
}

TEST(GraphicsStart, OtherDriversAndModesAreRefused) {
  testing_support::FakeMachine machine;
  int driver = EGA, mode = EGALO;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grInvalidMode);
  EXPECT_EQ(pc::video_mode(), 3);
}

TEST_F(GraphicsTest, InitgraphResetsStateAndClearsTheScreen) {
  setcolor(3);
  setbkcolor(1);
  setpalette(2, 9);
  bar(0, 0, 639, 349);
  setviewport(10, 10, 20, 20, 1);
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(getcolor(), 15);
  EXPECT_EQ(getbkcolor(), 0);
  EXPECT_EQ(nonzero(), 0);
  viewporttype v;
  getviewsettings(&v);
  EXPECT_EQ(v.left, 0);
  EXPECT_EQ(v.right, 639);
  EXPECT_EQ(v.bottom, 349);
  palettetype p;
  getpalette(&p);
  EXPECT_EQ(p.colors[2], 2);
}

TEST_F(GraphicsTest, PaletteCalls) {
  palettetype p;
  getpalette(&p);
  ASSERT_EQ(p.size, 16);
  const int expected[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p.colors[i], expected[i]) << i;

  std::uint64_t serial = pc::ega_screen().serial;
  setpalette(4, 0x3F);
  EXPECT_NE(pc::ega_screen().serial, serial) << "a palette change must reach the displays";
  EXPECT_EQ(pc::ega_screen().palette[4], 0x3F);

  palettetype all;
  all.size = 16;
  for (int i = 0; i < 16; ++i) all.colors[i] = static_cast<signed char>(i == 7 ? -1 : 63 - i);
  setallpalette(&all);
  getpalette(&p);
  EXPECT_EQ(p.colors[0], 63);
  EXPECT_EQ(p.colors[15], 48);
  EXPECT_EQ(p.colors[7], 7) << "-1 leaves an entry as it was";

  setpalette(16, 1);
  EXPECT_EQ(graphresult(), grError);
}

TEST_F(GraphicsTest, ViewportRejectsCornersOffTheScreenOrCrossed) {
  struct Case {
    int l, t, r, b;
  } cases[] = {{-1, 0, 10, 10}, {0, 0, 640, 10}, {0, 0, 10, 350}, {20, 0, 10, 10}, {0, 20, 10, 10}};
  for (const Case& c : cases) {
    setviewport(c.l, c.t, c.r, c.b, 1);
    EXPECT_EQ(graphresult(), grError);
    viewporttype v;
    getviewsettings(&v);
    EXPECT_EQ(v.right, 639) << "a rejected viewport leaves the old one";
  }
}

TEST_F(GraphicsTest, ClearviewportFillsWithBackgroundAndHomesThePosition) {
  setviewport(100, 50, 199, 99, 1);
  setbkcolor(5);
  moveto(30, 30);
  clearviewport();
  EXPECT_EQ(count(5), 100 * 50);
  EXPECT_EQ(count(5, 100, 50, 199, 99), 100 * 50);
  EXPECT_EQ(getx(), 0);
  EXPECT_EQ(gety(), 0);
}

TEST_F(GraphicsTest, ChangedAreaCoversWhatWasDrawn) {
  pc::ega_take_changed();
  putpixel(5, 7, 3);
  line(100, 200, 120, 190);
  pc::EgaRect r = pc::ega_take_changed();
  EXPECT_LE(r.left, 5);
  EXPECT_LE(r.top, 7);
  EXPECT_GE(r.right, 120);
  EXPECT_GE(r.bottom, 200);
  EXPECT_TRUE(pc::ega_take_changed().empty());
}
