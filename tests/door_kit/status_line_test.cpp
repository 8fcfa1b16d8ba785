// The two status rows: where each field lands, the help panel, and what a
// redraw keeps (the cursor, its visibility, rows above).
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "tests/support/fake_machine.h"

namespace {

using testing_support::FakeMachine;

class StatusLine : public ::testing::Test {
 protected:
  StatusLine() {
    UIINITIALIZE();
    RECORD_LOGON_TIME();
  }
  static std::string row(int r) {
    const auto* cells = static_cast<const char*>(MK_FP(UIDISPLAYSEG, 0));
    std::string text;
    for (int column = 1; column <= 80; ++column) text += cells[((r - 1) * 80 + column - 1) * 2];
    return text;
  }
  // The text at a 1-based column, up to the next run of two blanks.
  static std::string field_at(int r, int column) {
    const std::string text = row(r).substr(static_cast<std::size_t>(column - 1));
    return text.substr(0, text.find("  "));
  }
  // A blank row with texts at 1-based columns.
  static std::string layout(std::initializer_list<std::pair<int, const char*>> texts) {
    std::string text(80, ' ');
    for (const auto& [column, s] : texts) text.replace(static_cast<std::size_t>(column - 1), std::strlen(s), s);
    return text;
  }
  static int attribute_at(int r, int column) {
    return static_cast<const std::uint8_t*>(MK_FP(UIDISPLAYSEG, 0))[((r - 1) * 80 + column - 1) * 2 + 1];
  }

  FakeMachine machine;
};

TEST_F(StatusLine, SessionDataColumns) {
  COPY_STRING_GLOBAL(KZUSERNAME, "John Smith");
  COPY_STRING_GLOBAL(KZDOORNAME, "Quellix v1.1");
  KZSECURITYLEVEL = 42;
  KZMINUTESLEFT = 10;
  machine.clock.advance_ms(3 * 60'000);
  DISPLAY_STATUS_LINE();
  EXPECT_EQ(row(24), layout({{2, "John Smith"}, {34, "Quellix v1.1"}, {66, "Time On  :   3"}}));
  EXPECT_EQ(row(25), layout({{2, "Security Level: 42"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"},
                             {66, "Time Left:   7"}}));
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(attribute_at(24, column), 0x70);
    ASSERT_EQ(attribute_at(25, column), 0x70);
  }
}

TEST_F(StatusLine, ConnectionTextIsCentredOnColumn55) {
  struct Row {
    std::int32_t speed;
    std::int16_t fossil;
    int column;
    const char* text;
  };
  for (const Row& r : {Row{0, 0, 52, "(LOCAL)"}, Row{19200, 1, 51, "(19200F)"}, Row{2400, 0, 52, "(2400)"},
                       Row{115200, 0, 51, "(115200)"}}) {
    KZBAUDRATE = r.speed;
    KZFOSSIL = r.fossil;
    DISPLAY_STATUS_LINE();
    EXPECT_EQ(field_at(25, r.column), r.text) << r.text;
    EXPECT_EQ(row(25)[static_cast<std::size_t>(r.column - 2)], ' ') << r.text;
  }
}

TEST_F(StatusLine, DoorNameIsCentredOnColumn40) {
  struct Row {
    const char* name;
    int column;
  };
  for (const Row& r : {Row{"Quellix v1.1", 34}, Row{"ABCDE", 38}, Row{"X", 40}}) {
    COPY_STRING_GLOBAL(KZDOORNAME, r.name);
    DISPLAY_STATUS_LINE();
    EXPECT_EQ(field_at(24, r.column), r.name);
    EXPECT_EQ(row(24)[static_cast<std::size_t>(r.column - 2)], ' ') << r.name;
  }
}

TEST_F(StatusLine, TimesAreRightAlignedInThreePlacesAndNegativeLeftKeepsItsSign) {
  struct Row {
    std::int16_t minutes_left;
    int minutes_on;
    const char* time_on;
    const char* time_left;
  };
  for (const Row& r : {Row{10, 3, "Time On  :   3", "Time Left:   7"}, Row{200, 0, "Time On  :   0", "Time Left: 200"},
                       Row{1, 6, "Time On  :   6", "Time Left:  -5"}}) {
    RECORD_LOGON_TIME();
    KZMINUTESLEFT = r.minutes_left;
    machine.clock.advance_ms(static_cast<std::uint64_t>(r.minutes_on) * 60'000);
    DISPLAY_STATUS_LINE();
    EXPECT_EQ(row(24).substr(65, 14), r.time_on);
    EXPECT_EQ(row(25).substr(65, 14), r.time_left);
  }
}

TEST_F(StatusLine, HelpPanel) {
  HELP = 1;
  DISPLAY_STATUS_LINE();
  EXPECT_EQ(row(24), layout({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}}));
  EXPECT_EQ(row(25), layout({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}}));
}

TEST_F(StatusLine, TurnedOffLeavesTheRowsAlone) {
  STATUSLINE = 0;
  UIFILL(24, 1, 25, 80, 'q', 0x1F);
  DISPLAY_STATUS_LINE();
  EXPECT_EQ(row(24), std::string(80, 'q'));
  EXPECT_EQ(row(25), std::string(80, 'q'));
  EXPECT_EQ(attribute_at(25, 80), 0x1F);
}

TEST_F(StatusLine, RedrawKeepsCursorPositionAndVisibility) {
  UICURSORMOVE(7, 33);
  UICURSORON();
  ASSERT_EQ(UIISCURSORON(), 1);
  UIFILL(1, 1, 23, 80, 'z', 0x1E);
  DISPLAY_STATUS_LINE();
  EXPECT_EQ(UICURSORROW(), 7);
  EXPECT_EQ(UICURSORCOLUMN(), 33);
  EXPECT_EQ(UIISCURSORON(), 1);
  EXPECT_EQ(row(23), std::string(80, 'z'));
  EXPECT_EQ(attribute_at(23, 1), 0x1E);
}

}  // namespace
