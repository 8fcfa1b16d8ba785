// Buttons: the style command, the button command's parts, and the exact
// pixels of faces, decorations and labels.
#include <set>
#include <utility>

#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

struct Style {
  int width = 0, height = 0, orientation = 2, flags = 0, bevel = 0, label = 14, shadow = 4, bright = 15,
      dark = 8, surface = 7, group = 0, flags2 = 0, underline = 12, corner = 9;
  std::string command() const {
    return "1B" + mega(width) + mega(height) + mega(orientation) + mega(flags, 4) + mega(bevel) + mega(label) +
           mega(shadow) + mega(bright) + mega(dark) + mega(surface) + mega(group) + mega(flags2) + mega(underline) +
           mega(corner) + "000000";
  }
};

std::string button(int x0, int y0, int x1, int y1, int hotkey, int state, const std::string& text) {
  return "1U" + mega(x0) + mega(y0) + mega(x1) + mega(y1) + mega(hotkey) + mega(state, 1) + "0" + text;
}

constexpr int MOUSE = 0x0400;

class Buttons : public RipUiTest {
 protected:
  void SetUp() override {
    RipUiTest::SetUp();
    rip_line("S0100");  // solid black fills, so the screen starts all 0
  }
  const MOUSESTRUCT& stored(int i = 0) { return *rip.MOUSEFIELDS[i].BUTTON; }
  static std::set<std::pair<int, int>> pixels_of(int color) {
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < pc::EGA_HEIGHT; ++y)
      for (int x = 0; x < pc::EGA_WIDTH; ++x)
        if (px(x, y) == color) found.insert({x, y});
    return found;
  }
  static void clear_screen() {
    setviewport(0, 0, 639, 349, 1);
    setbkcolor(0);
    clearviewport();
  }
};

TEST_F(Buttons, StyleNeedsExactly36CharactersAndSetsEveryField) {
  Style s{1, 2, 3, 0x1234, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  rip_line(s.command());
  const BUTTONSTYLE& b = rip.BUTTONSTYLE;
  const int got[] = {b.WIDTH, b.HEIGHT, b.ORIENTATION, b.FLAGS, b.BEVELSIZE, b.LABELCOLOR, b.SHADOWCOLOR,
                     b.BRIGHTCOLOR, b.DARKCOLOR, b.SURFACECOLOR, b.GROUP, b.FLAGS2, b.UNDERLINECOLOR, b.CORNERCOLOR};
  const int want[] = {1, 2, 3, 0x1234, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
  rip_line(Style{}.command() + "0");
  rip_line(Style{}.command().substr(0, 37));
  EXPECT_EQ(rip.BUTTONSTYLE.FLAGS, 0x1234) << "37 and 35 characters change nothing";
}

TEST_F(Buttons, TextSplitsIntoIconLabelAndHostCommand) {
  struct Case {
    std::string text, icon, label, command;
  } cases[] = {
      {"icon", "icon", "", ""},
      {"i<>Label", "i", "Label", ""},
      {"i<>L<>go<>on", "i", "L", "go<>on"},
      {"<><>", "", "", ""},
      {"<>" + std::string(90, 'x') + "<>c", "", std::string(80, 'x'), "c"},
  };
  rip_line(Style{.flags = MOUSE}.command());
  for (const Case& c : cases) {
    rip_line("1K|" + button(10, 10, 20, 20, 0, 0, c.text));
    ASSERT_EQ(rip.MOUSEFIELDCOUNT, 1) << c.text;
    EXPECT_STREQ(stored().ICONNAME, c.icon.c_str());
    EXPECT_STREQ(stored().LABEL, c.label.c_str());
    EXPECT_STREQ(stored().HOSTCOMMAND, c.command.c_str());
    EXPECT_STREQ(rip.MOUSEFIELDS[0].HOSTCOMMAND, c.command.c_str());
  }
  rip_line("1K|1U0A0A141400");  // 10 characters
  EXPECT_EQ(rip.MOUSEFIELDCOUNT, 0);
}

TEST_F(Buttons, FixedSizeNeedsBothWidthAndHeight) {
  rip_line(Style{.width = 30, .height = 12, .flags = MOUSE | 0x0002}.command() + "|" +
           button(100, 50, 0, 0, 0, 0, "") + "|" + Style{.width = 30, .flags = MOUSE | 0x1004}.command() + "|" +
           button(200, 50, 210, 55, 0, 0, ""));
  ASSERT_EQ(rip.MOUSEFIELDCOUNT, 2);
  const MOUSEREGION& fixed = rip.MOUSEFIELDS[0];
  EXPECT_EQ(std::vector<int>({fixed.X0, fixed.Y0, fixed.X1, fixed.Y1}), std::vector<int>({100, 50, 129, 61}));
  EXPECT_EQ(px(129, 61), 7);
  EXPECT_EQ(px(130, 61), 0);
  EXPECT_NE(fixed.INVERT, 0);
  EXPECT_EQ(fixed.RESETSCREEN, 0);
  const MOUSEREGION& given = rip.MOUSEFIELDS[1];
  EXPECT_EQ(std::vector<int>({given.X0, given.Y0, given.X1, given.Y1}), std::vector<int>({200, 50, 210, 55}));
  EXPECT_NE(given.INVERT, 0) << "the hot-icon bit also inverts";
  EXPECT_NE(given.RESETSCREEN, 0);
}

TEST_F(Buttons, WithoutTheMouseBitAButtonIsOnlyDrawn) {
  rip_line(Style{}.command() + "|" + button(10, 10, 20, 20, 'A', 0, "<><>cmd"));
  EXPECT_EQ(px(15, 15), 7);
  EXPECT_EQ(rip.MOUSEFIELDCOUNT, 0);
  EXPECT_EQ(rip.CHECKFORKEYBOARDHIT('A'), 'A');
}

// Face 20-39 x 20-29 with two bevel rings, a chisel (face height 10: insets
// 1 and 1), a recess and a sunken edge, drawn in that order.
struct Expected {
  int x, y, normal, selected;
  const char* what;
};
const Expected EVERY_DECORATION[] = {
    {25, 25, 7, 8, "face"},
    {30, 21, 8, 7, "chisel top, dark"},       {30, 22, 15, 0, "chisel inner top, bright"},
    {30, 27, 8, 7, "chisel inner bottom, dark"}, {30, 28, 15, 0, "chisel bottom, bright"},
    {21, 25, 8, 7, "chisel left, dark"},      {22, 25, 15, 0, "chisel inner left, bright"},
    {37, 25, 8, 7, "chisel inner right, dark"}, {38, 25, 15, 0, "chisel right, bright"},
    {30, 20, 8, 7, "sunken top"},             {39, 25, 15, 0, "sunken right"},
    {30, 29, 15, 0, "sunken bottom"},         {20, 25, 8, 7, "sunken left"},
    {20, 20, 9, 6, "sunken corner"},          {39, 29, 9, 6, "sunken corner"},
    {19, 25, 15, 0, "bevel ring 1 left"},     {30, 19, 15, 0, "bevel ring 1 top"},
    {40, 25, 8, 7, "bevel ring 1 right"},     {30, 30, 8, 7, "bevel ring 1 bottom"},
    {18, 25, 15, 0, "bevel ring 2 left"},     {41, 25, 8, 7, "bevel ring 2 right"},
    {19, 19, 9, 6, "corner line"},            {18, 18, 9, 6, "corner line"},
    {41, 31, 9, 6, "corner line"},            {18, 31, 9, 6, "corner line"},
    {17, 25, 0, 15, "recess inner ring, background"}, {30, 32, 0, 15, "recess inner ring"},
    {16, 25, 8, 7, "recess left, dark"},      {30, 16, 15, 0, "recess top, bright"},
    {43, 25, 15, 0, "recess right, bright"},  {30, 33, 8, 7, "recess bottom, dark"},
    {16, 16, 9, 6, "recess corner"},          {43, 33, 9, 6, "recess corner"},
    {15, 25, 0, 0, "outside"},
};

TEST_F(Buttons, EveryDecorationInOrderAndTheSelectedLook) {
  const Style style{.flags = MOUSE | 0x0040 | 0x0200 | 0x0008 | 0x0010 | 0x8000, .bevel = 2};
  for (int state : {0, 1}) {
    clear_screen();
    rip_line("1K|" + style.command() + "|" + button(20, 20, 39, 29, 0, state, ""));
    for (const Expected& e : EVERY_DECORATION)
      EXPECT_EQ(px(e.x, e.y), state ? e.selected : e.normal) << e.what << " at " << e.x << "," << e.y;
    const MOUSESTRUCT& b = stored();
    EXPECT_EQ(std::vector<int>({b.OUTERX0, b.OUTERY0, b.OUTERX1, b.OUTERY1}), std::vector<int>({16, 16, 43, 33}));
    ASSERT_NE(rip.CLIPBOARD, nullptr) << "stamped";
    EXPECT_EQ(rip.CLIPBOARD[0] | rip.CLIPBOARD[1] << 8, 27);
    EXPECT_EQ(rip.CLIPBOARD[2] | rip.CLIPBOARD[3] << 8, 17);
  }
  EXPECT_EQ(getcolor(), rip.CURCOLOR) << "the drawing colour is put back";
}

TEST_F(Buttons, BevelOfSizeZeroStillDrawsTwoPixelCornerLines) {
  rip_line(Style{.flags = 0x0200}.command() + "|" + button(50, 50, 60, 60, 0, 0, ""));
  EXPECT_EQ(px(49, 49), 9);
  EXPECT_EQ(px(50, 50), 9);
  EXPECT_EQ(px(61, 61), 9);
  EXPECT_EQ(px(51, 51), 7);
  EXPECT_EQ(px(48, 48), 0);
}

TEST_F(Buttons, ChiselInsetsFollowTheFaceHeight) {
  struct Case {
    int height, ix, iy;
  } cases[] = {{11, 1, 1},  {12, 3, 2},  {24, 3, 2},   {25, 4, 3},   {39, 4, 3},   {40, 6, 5},
               {74, 6, 5},  {75, 7, 5},  {149, 7, 5},  {150, 8, 6},  {199, 8, 6},  {200, 10, 6},
               {249, 10, 6}, {250, 11, 8}, {299, 11, 8}, {300, 13, 9}};
  rip_line(Style{.flags = 0x0008}.command());
  for (const Case& c : cases) {
    clear_screen();
    rip_line(button(100, 10, 160, 10 + c.height - 1, 0, 0, ""));
    const int l = 100 + c.ix, t = 10 + c.iy;
    EXPECT_EQ(px(l, t), 8) << c.height;
    EXPECT_EQ(px(l - 1, t), 7) << c.height;
    EXPECT_EQ(px(l, t - 1), 7) << c.height;
  }
}

// Labels: where each orientation and alignment puts the text, compared with
// the text drawn where it belongs. Face 100-139 x 100-119, 8 x 8 font.
TEST_F(Buttons, LabelsInFiveOrientationsWithAlignment) {
  struct Case {
    int orientation, flags2;
    const char* text;
    int x, y, vertical;
  } cases[] = {
      {0, 0, "OK", 113, 88, TOP_TEXT},        {0, 0x08, " OK", 101, 88, TOP_TEXT},
      {0, 0x10, "OK ", 116, 88, TOP_TEXT},    {1, 0, "OK ", 77, 110, CENTER_TEXT},
      {2, 0, "OK", 113, 110, CENTER_TEXT},    {2, 0x08, " OK", 101, 110, CENTER_TEXT},
      {2, 0x10, "OK ", 116, 110, CENTER_TEXT}, {3, 0, " OK  ", 140, 110, CENTER_TEXT},
      {4, 0, "OK", 113, 121, TOP_TEXT},       {4, 0x18, " OK", 101, 121, TOP_TEXT},
  };
  for (const Case& c : cases) {
    clear_screen();
    rip_line(Style{.orientation = c.orientation, .flags2 = c.flags2}.command() + "|" +
             button(100, 100, 139, 119, 0, 0, "<>OK"));
    const auto drawn = pixels_of(14);
    clear_screen();
    settextjustify(LEFT_TEXT, c.vertical);
    setcolor(14);
    outtextxy(c.x, c.y, c.text);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    EXPECT_FALSE(drawn.empty());
    EXPECT_EQ(drawn, pixels_of(14)) << "orientation " << c.orientation << " flags2 " << c.flags2;
  }
}

TEST_F(Buttons, ShadowUnderlineAndHighlightOfTheHotKey) {
  rip_line(Style{.orientation = 4, .flags = 0x0800 | 0x0020, .flags2 = 0x02}.command() + "|" +
           button(100, 100, 139, 119, 'k', 0, "<>OK"));
  std::vector<int> drawn;
  for (int y = 118; y < 140; ++y)
    for (int x = 100; x < 140; ++x) drawn.push_back(px(x, y));
  clear_screen();
  setfillstyle(SOLID_FILL, 7);
  bar(100, 100, 139, 119);
  setcolor(4);
  outtextxy(114, 122, "OK");
  outtextxy(122, 124, "_");
  setcolor(14);
  outtextxy(113, 121, "OK");
  setcolor(12);
  outtextxy(121, 123, "_");
  outtextxy(121, 121, "K");
  std::vector<int> expected;
  for (int y = 118; y < 140; ++y)
    for (int x = 100; x < 140; ++x) expected.push_back(px(x, y));
  EXPECT_EQ(drawn, expected);
  EXPECT_GT(std::count(drawn.begin(), drawn.end(), 12), 0);

  clear_screen();
  rip_line(button(100, 100, 139, 119, 'z', 0, "<>OK"));
  EXPECT_EQ(pixels_of(12).size(), 0u) << "a hot key missing from the label marks nothing";
}

TEST_F(Buttons, IconAndClipboardFaces) {
  use_icon_folder();
  rip_line("S0105|B00000904|c0F|X0202");  // a 10 x 5 picture with one odd pixel
  rip_line("1C000009040|1W0FACE");
  clear_screen();
  rip_line(Style{.flags = MOUSE | 0x0080 | 0x1000}.command() + "|" + button(200, 100, 0, 0, 0, 0, "FACE"));
  EXPECT_EQ(px(200, 100), 5);
  EXPECT_EQ(px(202, 102), 15);
  EXPECT_EQ(px(209, 104), 5);
  EXPECT_EQ(px(210, 104), 0);
  EXPECT_EQ(rip.MOUSEFIELDS[0].X1, 209);
  EXPECT_EQ(rip.MOUSEFIELDS[0].Y1, 104);

  // Held: the selected look, the complemented icon while no .HIC exists.
  release_after([&] { EXPECT_EQ(px(200, 100), 10) << "selected icon"; });
  pc::set_pointer_state(205, 102, 1);
  rip.CHECKFORMOUSEHIT();
  EXPECT_EQ(px(200, 100), 5) << "normal look after the release";

  // With a .HIC file the hot icon shows it while held.
  rip_line("S0103|B00000904|1C000009040|1W0HOT");
  std::filesystem::rename(icon_folder / "HOT.ICN", icon_folder / "FACE.HIC");
  clear_screen();
  rip_line("1K|" + button(200, 100, 0, 0, 0, 1, "FACE"));
  EXPECT_EQ(px(200, 100), 3);

  // A missing icon leaves a one-pixel face.
  clear_screen();
  rip_line(button(300, 100, 0, 0, 0, 0, "NONE"));
  EXPECT_EQ(px(300, 100), 7);
  EXPECT_EQ(px(301, 100), 0);

  // Clipboard face: the image, and the stored record no longer pastes it.
  rip_line("S0105|B00000904|1C000009040");
  clear_screen();
  rip_line("1K|" + Style{.flags = MOUSE | 0x0001}.command() + "|" + button(400, 200, 0, 0, 0, 0, ""));
  EXPECT_EQ(px(409, 204), 5);
  EXPECT_EQ(rip.MOUSEFIELDS[0].X1, 409);
  EXPECT_EQ(stored().STYLE.FLAGS & 0x0001, 0);
}

}  // namespace
