// The byte stream as tables: where RIP lines open and end, backslash escapes,
// command dispatch, and MegaNum decoding.
#include <gtest/gtest.h>

#include "tests/emulation/rip/rip_fixture.h"

namespace {

using rip_testing::pixel;
using rip_testing::RipTest;

struct FramingCase {
  const char* name;
  std::string input;
  int color;         // CURCOLOR afterwards
  int nonansi;       // NONANSIPARSING afterwards
  int column, row;   // text cursor afterwards
  bool line_drawn;   // the line of L00001122 ends at (37, 74)
};

std::ostream& operator<<(std::ostream& out, const FramingCase& c) { return out << c.name; }

class Framing : public RipTest, public ::testing::WithParamInterface<FramingCase> {};

const std::string LINE = "L00001122";

INSTANTIATE_TEST_SUITE_P(
    Rip, Framing,
    ::testing::Values(
        FramingCase{"AtLineStart", "!|c0F|" + LINE + "\n", 15, 1, 0, 0, true},
        FramingCase{"NotAtLineStartIsText", "abc!|" + LINE + "\n", 7, 1, 14, 1, false},
        FramingCase{"AfterCarriageReturnIsText", "abc\r!|c0F\n", 7, 1, 5, 1, false},
        FramingCase{"AfterLineFeedOpens", "abc\n!|c0F\n", 15, 1, 3, 1, false},
        FramingCase{"AfterWrapOpens", std::string(80, 'x') + "!|c0F\n", 15, 1, 0, 1, false},
        FramingCase{"BackslashLineFeedContinues", "!|c0\\\nC\n", 12, 1, 0, 0, false},
        FramingCase{"CarriageReturnKeepsEscape", "!|c0\\\r\nE\n", 14, 1, 0, 0, false},
        FramingCase{"EscapedBarIsStored", "!|c0\\|F\n", 7, 1, 0, 0, false},
        FramingCase{"TextBeforeFirstBar", "!c04|" + LINE + "\n", 4, 1, 0, 0, true},
        FramingCase{"EmptyCommands", "!|||c04\n", 4, 1, 0, 0, false},
        FramingCase{"LowerCaseDigits", "!|c0f\n", 15, 1, 0, 0, false},
        FramingCase{"WrongLength", "!|c0F1\n", 7, 1, 0, 0, false},
        FramingCase{"LevelTwoSkipped", "!|2ABC|c01\n", 1, 1, 0, 0, false},
        FramingCase{"UnknownLetter", "!|q00|0c0F\n", 7, 1, 0, 0, false},
        FramingCase{"CarriageReturnInsideLineDropped", "!|c0\rB\n", 11, 1, 0, 0, false},
        FramingCase{"OnlyLineFeedEnds", "!|c0E\r!c01\n", 7, 1, 0, 0, false},
        FramingCase{"TwoLinesInARow", "!|c01\n!|c02\n", 2, 1, 0, 0, false},
        FramingCase{"OverlongCommandDropped", "!|c" + std::string(1100, '0') + "|c0D\n", 13, 1, 0, 0, false}));

TEST_P(Framing, StateAndPixels) {
  const FramingCase& c = GetParam();
  feed(c.input);
  EXPECT_EQ(rip.CURCOLOR, c.color);
  EXPECT_EQ(rip.NONANSIPARSING, c.nonansi);
  EXPECT_EQ(rip.RIPACTIVE, 0);
  EXPECT_EQ(rip.COMMANDLENGTH, 0);
  EXPECT_EQ(rip.TEXTCOLUMN, c.column);
  EXPECT_EQ(rip.TEXTROW, c.row);
  EXPECT_EQ(pixel(37, 74) != 0, c.line_drawn);
}

TEST_F(RipTest, RipLineStartHidesTheCursorAndDrawsNoText) {
  ASSERT_EQ(pixel(0, 7), 15);  // the cursor under the first cell
  feed("!|c0F|L00001122\n");
  EXPECT_EQ(pixel(0, 7), 0);
  EXPECT_EQ(rip.CURSORSHOWN, 0);
  EXPECT_EQ(rip_testing::lit(rip_testing::screen_now(), 0, 0, 639, 6), 7);  // only the line's top rows
  feed("!|c01\n");  // a line right after a line
  EXPECT_EQ(rip.CURCOLOR, 1);
}

TEST_F(RipTest, CommandsUpToTheBufferAreKeptLongerOnesDropped) {
  feed("!|T" + std::string(1022, 'A') + "\n");  // 1023 bytes of command text
  EXPECT_GT(rip_testing::lit(rip_testing::screen_now(), 0, 0, 639, 7), 0);
  feed("!|*|T" + std::string(1023, 'A') + "\n");
  EXPECT_EQ(rip_testing::lit(rip_testing::screen_now()), 0);
}

TEST_F(RipTest, EscapedBarIsGraphicsText) {
  feed("!|T\\|x\n");
  const rip_testing::Screen drawn = rip_testing::screen_now();
  rip.RIP_RESET_WINDOWS();
  setviewport(0, 0, 639, 349, 1);
  outtextxy(0, 0, "|x");
  EXPECT_EQ(drawn, rip_testing::screen_now());
  EXPECT_GT(rip_testing::lit(drawn), 0);
}

TEST_F(RipTest, GraphicsPositionIsKeptBetweenLines) {
  feed("!|m0A0B\nhello\n!|T\n");
  EXPECT_EQ(rip.PENX, 10);
  EXPECT_EQ(rip.PENY, 11);
  feed("!|TAB\n");  // text advances the position
  EXPECT_EQ(rip.PENX, 10 + textwidth("AB"));
}

TEST_F(RipTest, NonAnsiParsingOnOpensALineMidRow) {
  feed("abc");
  EXPECT_EQ(rip.NONANSIPARSING, 0);
  rip.NONANSIPARSINGON();
  feed("!|c0F\n");
  EXPECT_EQ(rip.CURCOLOR, 15);
  rip.NONANSIPARSINGOFF();
  feed("!|c01\n");
  EXPECT_EQ(rip.CURCOLOR, 15);
  EXPECT_EQ(rip.TERMINALTYPE(), 2);
}

TEST_F(RipTest, LevelOneLettersAreCaseSensitive) {
  // 1K reaches the mouse-field code; 1k selects nothing and is harmless.
  feed("!|1k|1|1K|c05\n");
  EXPECT_EQ(rip.CURCOLOR, 5);
  EXPECT_EQ(rip.MOUSEFIELDCOUNT, 0);
}

struct MegaNumCase {
  const char* digits;
  int width;
  std::int32_t value;
};

TEST(RipMegaNum, Values) {
  const MegaNumCase cases[] = {
      {"ZZ", 2, 1295}, {"10", 2, 36}, {"0z", 2, 35}, {"zz", 2, 1295}, {"00", 2, 0},
      {"Z", 1, 35},    {"ZZZZ", 4, 1679615},          {"0010", 4, 36},
      {"  ", 2, -16 * 36 - 16},  // blanks count as their code minus '0'
      {"\xff" "0", 2, (-1 - 48) * 36},
  };
  for (const MegaNumCase& c : cases)
    EXPECT_EQ(RIPEMULATORCLASS::MEGANUM(c.digits, static_cast<std::int16_t>(c.width)), c.value) << c.digits;
  // MEGANUM reads exactly `width` bytes, the terminator included.
  const char with_nul[3] = {'1', '\0', '9'};
  EXPECT_EQ(RIPEMULATORCLASS::MEGANUM(with_nul, 2), 36 - 48);
}

}  // namespace
