// The ANSI emulator as tables: bytes in, then the whole screen, the cursor,
// the colours and the saved position out. Every case starts on a screen whose
// text rows are filled with a letter per row (attribute 0x1F) and whose two
// status rows hold '#' (attribute 0x4E), so any stray write shows.
#include "emulation/ansi_emulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "tests/support/fake_machine.h"

namespace {

using testing_support::FakeMachine;

constexpr int FILL_ATTRIBUTE = 0x1F;
constexpr int STATUS_FILL_ATTRIBUTE = 0x4E;

struct Span {
  int row, column;
  std::string text;
  int attribute;
};

enum class Base { unchanged, scrolled, cleared };

struct Case {
  const char* name;
  int start_row = 1, start_column = 1;
  std::string input;
  Base base = Base::unchanged;
  std::vector<Span> spans = {};
  int row = 1, column = 1;
  int start_attribute = 0x07;
  int attribute = -1;  // -1: as at the start
  int saved_row = 1, saved_column = 1;
  bool status_rows_redrawn = false;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

std::vector<std::uint8_t> filled_screen() {
  std::vector<std::uint8_t> cells(4000);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2);
      cells[at] = static_cast<std::uint8_t>(row <= 23 ? 'a' + row - 1 : '#');
      cells[at + 1] = static_cast<std::uint8_t>(row <= 23 ? FILL_ATTRIBUTE : STATUS_FILL_ATTRIBUTE);
    }
  }
  return cells;
}

void put_cell(std::vector<std::uint8_t>& cells, int row, int column, std::uint8_t c, int attribute) {
  const std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2);
  cells[at] = c;
  cells[at + 1] = static_cast<std::uint8_t>(attribute);
}

std::vector<std::uint8_t> expected_screen(const Case& c) {
  std::vector<std::uint8_t> cells = filled_screen();
  if (c.base == Base::scrolled) {
    std::copy(cells.begin() + 160, cells.begin() + 23 * 160, cells.begin());
    for (int column = 1; column <= 80; ++column) put_cell(cells, 23, column, ' ', 7);
  } else if (c.base == Base::cleared) {
    for (int row = 1; row <= 23; ++row) {
      for (int column = 1; column <= 80; ++column) put_cell(cells, row, column, ' ', 7);
    }
  }
  for (const Span& span : c.spans) {
    int row = span.row, column = span.column;
    for (char ch : span.text) {
      put_cell(cells, row, column, static_cast<std::uint8_t>(ch), span.attribute);
      if (++column > 80) column = 1, ++row;
    }
  }
  return cells;
}

std::string describe_differences(const std::uint8_t* actual, const std::vector<std::uint8_t>& expected,
                                 int last_row) {
  std::ostringstream out;
  int shown = 0;
  for (int i = 0; i < last_row * 80 && shown < 8; ++i) {
    const std::size_t at = static_cast<std::size_t>(i * 2);
    if (actual[at] != expected[at] || actual[at + 1] != expected[at + 1]) {
      out << " (" << i / 80 + 1 << "," << i % 80 + 1 << ") is " << int{actual[at]} << "/0x" << std::hex
          << int{actual[at + 1]} << std::dec << " not " << int{expected[at]} << "/0x" << std::hex
          << int{expected[at + 1]} << std::dec << ";";
      ++shown;
    }
  }
  return out.str();
}

class AnsiEmulator : public ::testing::Test {
 protected:
  AnsiEmulator() {
    UIINITIALIZE();
    for (int row = 1; row <= 25; ++row) {
      UIFILL(row, 1, row, 80, row <= 23 ? 'a' + row - 1 : '#', row <= 23 ? FILL_ATTRIBUTE : STATUS_FILL_ATTRIBUTE);
    }
    TERMINAL = emulator.get();
  }
  ~AnsiEmulator() override { TERMINAL = nullptr; }

  void set_attribute(int attribute) {
    UIFORE = static_cast<std::int16_t>(attribute & 15);
    UIBACK = static_cast<std::int16_t>(attribute >> 4);
  }
  void feed(const std::string& bytes) {
    for (char c : bytes) emulator->PUTC(static_cast<std::uint8_t>(c));
  }
  const std::uint8_t* screen() const { return static_cast<const std::uint8_t*>(MK_FP(UIDISPLAYSEG, 0)); }

  FakeMachine machine;
  std::unique_ptr<KZANSIEMULATORCLASS> emulator = std::make_unique<KZANSIEMULATORCLASS>();
};

class AnsiTable : public AnsiEmulator, public ::testing::WithParamInterface<Case> {};

TEST_P(AnsiTable, ScreenCursorColoursAndSavedPosition) {
  const Case& c = GetParam();
  set_attribute(c.start_attribute);
  UICURSORMOVE(c.start_row, c.start_column);
  feed(c.input);

  const std::vector<std::uint8_t> expected = expected_screen(c);
  const int compared_rows = c.status_rows_redrawn ? 23 : 25;
  EXPECT_TRUE(std::equal(screen(), screen() + compared_rows * 160, expected.begin()))
      << describe_differences(screen(), expected, compared_rows);
  EXPECT_EQ(UICURSORROW(), c.row);
  EXPECT_EQ(UICURSORCOLUMN(), c.column);
  EXPECT_EQ((UIBACK << 4) | UIFORE, c.attribute == -1 ? c.start_attribute : c.attribute);
  EXPECT_EQ(emulator->saved_row(), c.saved_row);
  EXPECT_EQ(emulator->saved_column(), c.saved_column);
  EXPECT_EQ(emulator->sequence_length(), 0);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

const std::string SPACES8(8, ' ');

INSTANTIATE_TEST_SUITE_P(TextAndControlBytes, AnsiTable, ::testing::Values(
    Case{.name = "printable_advances", .start_row = 3, .start_column = 5, .input = "Hi",
         .spans = {{3, 5, "Hi", 7}}, .row = 3, .column = 7},
    Case{.name = "drawn_in_current_colours", .input = "X", .spans = {{1, 1, "X", 0x1E}}, .row = 1, .column = 2,
         .start_attribute = 0x1E},
    Case{.name = "other_controls_and_cp437_are_glyphs", .input = std::string("\x01\0\xfe\x1f", 4),
         .spans = {{1, 1, std::string("\x01\0\xfe\x1f", 4), 7}}, .row = 1, .column = 5},
    Case{.name = "wraps_at_column_80", .start_row = 4, .start_column = 79, .input = "ABC",
         .spans = {{4, 79, "ABC", 7}}, .row = 5, .column = 2},
    Case{.name = "wrap_on_row_23_scrolls", .start_row = 23, .start_column = 80, .input = "Z",
         .base = Base::scrolled, .spans = {{22, 80, "Z", 7}}, .row = 23, .column = 1},
    Case{.name = "backspace_moves_left_erases_nothing", .start_column = 5, .input = "\b", .row = 1, .column = 4},
    Case{.name = "delete_acts_as_backspace", .start_column = 5, .input = "\x7f", .row = 1, .column = 4},
    Case{.name = "backspace_at_column_1_wraps_up", .start_row = 5, .input = "\b", .row = 4, .column = 80},
    Case{.name = "backspace_at_home_stays", .input = "\b", .row = 1, .column = 1},
    Case{.name = "tab_at_column_1_writes_eight_spaces", .input = "\t", .spans = {{1, 1, SPACES8, 7}}, .row = 1,
         .column = 9},
    Case{.name = "tab_at_column_8_writes_one_space", .start_column = 8, .input = "\t",
         .spans = {{1, 8, " ", 7}}, .row = 1, .column = 9},
    Case{.name = "tab_on_a_stop_writes_a_full_stop", .start_column = 9, .input = "\t",
         .spans = {{1, 9, SPACES8, 7}}, .row = 1, .column = 17},
    Case{.name = "tab_in_current_colours", .start_column = 7, .input = "\t", .spans = {{1, 7, "  ", 0x2F}},
         .row = 1, .column = 9, .start_attribute = 0x2F},
    Case{.name = "tab_at_column_77_wraps", .start_column = 77, .input = "\t", .spans = {{1, 77, "    ", 7}},
         .row = 2, .column = 1},
    Case{.name = "tab_at_column_77_of_row_23_scrolls", .start_row = 23, .start_column = 77, .input = "\t",
         .base = Base::scrolled, .spans = {{22, 77, "    ", 7}}, .row = 23, .column = 1},
    Case{.name = "line_feed_keeps_column", .start_row = 10, .start_column = 40, .input = "\n", .row = 11,
         .column = 40},
    Case{.name = "line_feed_on_row_23_scrolls", .start_row = 23, .start_column = 40, .input = "\n",
         .base = Base::scrolled, .row = 23, .column = 40},
    Case{.name = "form_feed_clears_text_area_only", .start_row = 10, .start_column = 10, .input = "\f",
         .base = Base::cleared, .row = 1, .column = 1, .start_attribute = 0x1E},
    Case{.name = "carriage_return", .start_row = 3, .start_column = 40, .input = "\r", .row = 3, .column = 1},
    Case{.name = "escape_then_letter_shows_both", .input = "\033" "A", .spans = {{1, 1, "\033" "A", 7}},
         .row = 1, .column = 3},
    Case{.name = "escape_escape_shows_first_and_starts_again", .input = "\033\033[C",
         .spans = {{1, 1, "\033", 7}}, .row = 1, .column = 3},
    Case{.name = "escape_then_line_feed_shows_glyph_then_feeds", .input = "\033\n", .spans = {{1, 1, "\033", 7}},
         .row = 2, .column = 2}),
    case_name);

INSTANTIATE_TEST_SUITE_P(SequencesWithoutParameters, AnsiTable, ::testing::Values(
    Case{.name = "up", .start_row = 10, .start_column = 10, .input = "\033[A", .row = 9, .column = 10},
    Case{.name = "down", .start_row = 10, .start_column = 10, .input = "\033[B", .row = 11, .column = 10},
    Case{.name = "right", .start_row = 10, .start_column = 10, .input = "\033[C", .row = 10, .column = 11},
    Case{.name = "left", .start_row = 10, .start_column = 10, .input = "\033[D", .row = 10, .column = 9},
    Case{.name = "home_H", .start_row = 10, .start_column = 10, .input = "\033[H"},
    Case{.name = "home_F", .start_row = 10, .start_column = 10, .input = "\033[F"},
    Case{.name = "erase_to_end_of_line", .start_row = 5, .start_column = 70, .input = "\033[K",
         .spans = {{5, 70, std::string(11, ' '), 7}}, .row = 5, .column = 70, .start_attribute = 0x1E},
    Case{.name = "erase_whole_line_from_column_1", .start_row = 5, .input = "\033[K",
         .spans = {{5, 1, std::string(80, ' '), 7}}, .row = 5, .column = 1},
    Case{.name = "save", .start_row = 7, .start_column = 9, .input = "\033[s", .row = 7, .column = 9,
         .saved_row = 7, .saved_column = 9},
    Case{.name = "save_move_restore", .start_row = 7, .start_column = 9, .input = "\033[s\033[10;20H\033[u",
         .row = 7, .column = 9, .saved_row = 7, .saved_column = 9},
    Case{.name = "restore_before_any_save_goes_home", .start_row = 10, .start_column = 10, .input = "\033[u"},
    Case{.name = "no_parameter_sgr_changes_nothing", .input = "\033[mX", .spans = {{1, 1, "X", 0x1E}}, .row = 1,
         .column = 2, .start_attribute = 0x1E},
    Case{.name = "semicolon_first_abandons_and_is_not_shown", .start_row = 10, .start_column = 10,
         .input = "\033[;5HX", .spans = {{10, 10, "5HX", 7}}, .row = 10, .column = 13},
    Case{.name = "unknown_final_is_dropped", .input = "\033[ZX", .spans = {{1, 1, "X", 7}}, .row = 1, .column = 2},
    Case{.name = "private_mode_shows_its_tail", .input = "\033[?7h", .spans = {{1, 1, "7h", 7}}, .row = 1,
         .column = 3},
    Case{.name = "high_byte_is_dropped", .input = "\033[\xb5" "X", .spans = {{1, 1, "X", 7}}, .row = 1,
         .column = 2}),
    case_name);

INSTANTIATE_TEST_SUITE_P(SequencesWithParameters, AnsiTable, ::testing::Values(
    Case{.name = "position_row_column", .input = "\033[10;20H", .row = 10, .column = 20},
    Case{.name = "position_with_F", .input = "\033[10;20F", .row = 10, .column = 20},
    Case{.name = "position_row_only", .start_row = 5, .start_column = 5, .input = "\033[12H", .row = 12,
         .column = 1},
    Case{.name = "position_empty_column_does_nothing", .start_row = 5, .start_column = 5, .input = "\033[12;H",
         .row = 5, .column = 5},
    Case{.name = "position_extra_parameters_ignored", .input = "\033[3;4;5H", .row = 3, .column = 4},
    Case{.name = "up_n", .start_row = 10, .start_column = 10, .input = "\033[3A", .row = 7, .column = 10},
    Case{.name = "down_n", .start_row = 10, .start_column = 10, .input = "\033[3B", .row = 13, .column = 10},
    Case{.name = "right_n", .start_row = 10, .start_column = 10, .input = "\033[3C", .row = 10, .column = 13},
    Case{.name = "left_n", .start_row = 10, .start_column = 10, .input = "\033[3D", .row = 10, .column = 7},
    Case{.name = "up_zero_stays", .start_row = 10, .start_column = 10, .input = "\033[0A", .row = 10,
         .column = 10},
    Case{.name = "only_first_parameter_moves", .start_row = 10, .start_column = 10, .input = "\033[3;7A",
         .row = 7, .column = 10},
    Case{.name = "count_wraps_in_16_bits", .start_row = 10, .start_column = 10, .input = "\033[65537A",
         .row = 9, .column = 10},
    Case{.name = "erase_screen", .start_row = 10, .start_column = 10, .input = "\033[2J", .base = Base::cleared},
    Case{.name = "erase_screen_first_parameter_counts", .start_row = 10, .start_column = 10,
         .input = "\033[2;3J", .base = Base::cleared},
    Case{.name = "erase_screen_other_n_does_nothing", .start_row = 10, .start_column = 10, .input = "\033[1J",
         .row = 10, .column = 10},
    Case{.name = "report_6_goes_to_saved", .start_row = 7, .start_column = 9, .input = "\033[s\033[20;30H\033[6n",
         .row = 7, .column = 9, .saved_row = 7, .saved_column = 9},
    Case{.name = "report_6_before_save_goes_home", .start_row = 10, .start_column = 10, .input = "\033[6n"},
    Case{.name = "report_other_n_does_nothing", .start_row = 10, .start_column = 10, .input = "\033[5n",
         .row = 10, .column = 10},
    Case{.name = "erase_line_with_parameter_does_nothing", .start_row = 5, .start_column = 70,
         .input = "\033[0K", .row = 5, .column = 70},
    Case{.name = "save_with_parameter_does_nothing", .start_row = 7, .start_column = 9, .input = "\033[5s",
         .row = 7, .column = 9},
    Case{.name = "restore_with_parameter_does_nothing", .start_row = 7, .start_column = 9, .input = "\033[5u",
         .row = 7, .column = 9},
    Case{.name = "lower_f_is_not_position", .start_row = 7, .start_column = 9, .input = "\033[5;5f", .row = 7,
         .column = 9},
    Case{.name = "control_byte_abandons", .input = "\033[5\001X", .spans = {{1, 1, "X", 7}}, .row = 1, .column = 2},
    Case{.name = "new_escape_abandons_and_is_consumed", .input = "\033[5\033" "A", .spans = {{1, 1, "A", 7}},
         .row = 1, .column = 2},
    Case{.name = "high_byte_abandons", .input = "\033[5\xb5" "X", .spans = {{1, 1, "X", 7}}, .row = 1,
         .column = 2},
    Case{.name = "longest_sequence_still_performed", .input = "\033[" + std::string(251, '0') + "5C", .row = 1,
         .column = 6},
    Case{.name = "sequence_filling_buffer_is_abandoned", .input = "\033[" + std::string(252, '0') + "5C",
         .spans = {{1, 1, "C", 7}}, .row = 1, .column = 2}),
    case_name);

INSTANTIATE_TEST_SUITE_P(SelectGraphicRendition, AnsiTable, ::testing::Values(
    Case{.name = "bright_yellow_on_blue", .input = "\033[1;33;44mX", .spans = {{1, 1, "X", 0x1E}}, .row = 1,
         .column = 2, .attribute = 0x1E},
    Case{.name = "reset", .input = "\033[1;33;44m\033[0mX", .spans = {{1, 1, "X", 0x07}}, .row = 1, .column = 2},
    Case{.name = "blink_adds_8_to_background", .input = "\033[5m", .start_attribute = 0x17, .attribute = 0x97},
    Case{.name = "foreground_keeps_bright_and_background", .input = "\033[31m", .start_attribute = 0x1E,
         .attribute = 0x1C},
    Case{.name = "background_keeps_blink_and_foreground", .input = "\033[42m", .start_attribute = 0x9E,
         .attribute = 0xAE},
    Case{.name = "underline_ignored", .input = "\033[4m", .start_attribute = 0x1E},
    Case{.name = "unknown_parameters_ignored", .input = "\033[38;49;2;7m", .start_attribute = 0x1E},
    Case{.name = "empty_parameter_is_reset", .input = "\033[1;;32m", .start_attribute = 0x40, .attribute = 0x02},
    Case{.name = "trailing_empty_parameter_is_reset", .input = "\033[1;m", .start_attribute = 0x1E,
         .attribute = 0x07},
    Case{.name = "applied_in_order", .input = "\033[37;40;1;5m", .start_attribute = 0x00, .attribute = 0x8F},
    Case{.name = "black_on_grey", .input = "\033[30;47m", .attribute = 0x70},
    Case{.name = "colour_order_mapped", .input = "\033[36;41m", .attribute = 0x43}),
    case_name);

INSTANTIATE_TEST_SUITE_P(Clamping, AnsiTable, ::testing::Values(
    Case{.name = "position_past_bottom_right", .input = "\033[30;90H", .row = 23, .column = 80},
    Case{.name = "position_zero_zero", .start_row = 5, .start_column = 5, .input = "\033[0;0H"},
    Case{.name = "position_on_status_row", .input = "\033[24H", .row = 23, .column = 1},
    Case{.name = "position_column_81", .input = "\033[1;81H", .row = 1, .column = 80},
    Case{.name = "up_on_row_1", .start_column = 10, .input = "\033[A", .column = 10},
    Case{.name = "down_on_row_23", .start_row = 23, .input = "\033[B", .row = 23},
    Case{.name = "right_on_column_80", .start_column = 80, .input = "\033[C", .column = 80},
    Case{.name = "left_on_column_1", .start_row = 5, .input = "\033[D", .row = 5},
    Case{.name = "left_5_on_column_3", .start_column = 3, .input = "\033[5D"},
    Case{.name = "down_99", .input = "\033[99B", .row = 23},
    Case{.name = "up_99", .start_row = 20, .input = "\033[99A"},
    Case{.name = "right_200", .input = "\033[200C", .column = 80},
    Case{.name = "wrapped_negative_count_moves_up", .start_row = 20, .input = "\033[65000B"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(StatusLineRepair, AnsiTable, ::testing::Values(
    Case{.name = "text_on_row_24_scrolls_and_continues_on_row_23", .start_row = 24, .start_column = 10,
         .input = "X", .base = Base::scrolled, .spans = {{23, 1, "X", 7}}, .row = 23, .column = 2,
         .status_rows_redrawn = true},
    Case{.name = "sequence_on_row_25_starts_from_row_23", .start_row = 25, .start_column = 80,
         .input = "\033[5C", .base = Base::scrolled, .row = 23, .column = 6, .status_rows_redrawn = true},
    Case{.name = "carriage_return_on_row_24", .start_row = 24, .start_column = 30, .input = "\r",
         .base = Base::scrolled, .row = 23, .status_rows_redrawn = true}),
    case_name);

TEST_F(AnsiEmulator, RepairRedrawsTheStatusLine) {
  UICURSORMOVE(24, 10);
  feed("X");
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(screen()[(23 * 80 + column - 1) * 2 + 1], 0x70);
    EXPECT_EQ(screen()[(24 * 80 + column - 1) * 2 + 1], 0x70);
  }
  std::string row25;
  for (int column = 33; column < 48; ++column) row25 += static_cast<char>(screen()[(24 * 80 + column - 1) * 2]);
  EXPECT_EQ(row25, "[HOME] For Help");
}

TEST_F(AnsiEmulator, RepairBlanksTheStatusRowsEvenWithoutAStatusLine) {
  STATUSLINE = 0;
  UICURSORMOVE(25, 1);
  feed("X");
  for (int i = 23 * 80; i < 25 * 80; ++i) {
    ASSERT_EQ(screen()[i * 2], ' ') << "cell " << i;
    ASSERT_EQ(screen()[i * 2 + 1], 0x70) << "cell " << i;
  }
  EXPECT_EQ(UICURSORROW(), 23);
  EXPECT_EQ(UICURSORCOLUMN(), 2);
}

TEST_F(AnsiEmulator, BellGoesToStandardOutputNotTheScreen) {
  feed("A\aB");
  EXPECT_EQ(machine.streams.output, "\a");
  EXPECT_EQ(screen()[0], 'A');
  EXPECT_EQ(screen()[2], 'B');
  EXPECT_EQ(UICURSORCOLUMN(), 3);
}

// The parser's state lives in the object: other screen work between the
// bytes of a sequence (a status line redraw moves the cursor and back) must
// not change the outcome.
TEST_F(AnsiEmulator, SequenceSplitByteByByteWithWorkInBetween) {
  const std::string stream = "\033[1;33;44mX\033[10;20HY\033[sZ\033[2;3H\033[u\033[K\033[5DW";
  feed(stream);
  const std::vector<std::uint8_t> whole(screen(), screen() + 4000);
  const int whole_row = UICURSORROW(), whole_column = UICURSORCOLUMN();

  machine.reset();
  UIINITIALIZE();
  for (int row = 1; row <= 25; ++row) {
    UIFILL(row, 1, row, 80, row <= 23 ? 'a' + row - 1 : '#', row <= 23 ? FILL_ATTRIBUTE : STATUS_FILL_ATTRIBUTE);
  }
  emulator = std::make_unique<KZANSIEMULATORCLASS>();
  TERMINAL = emulator.get();
  STATUSLINE = 0;  // keep the status rows as filled so the screens compare
  for (char c : stream) {
    emulator->PUTC(static_cast<std::uint8_t>(c));
    DISPLAY_STATUS_LINE();
    UICURSORROW();
  }
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), screen()));
  EXPECT_EQ(UICURSORROW(), whole_row);
  EXPECT_EQ(UICURSORCOLUMN(), whole_column);
  EXPECT_EQ(screen()[(9 * 80 + 19) * 2], 'Y');
  EXPECT_EQ(screen()[(9 * 80 + 19) * 2 + 1], 0x1E);
}

TEST(AnsiAscbin, ReadsDigitsAndStopsAtTheFirstOther) {
  struct Row {
    const char* text;
    std::int16_t value;
    int consumed;
  };
  for (const Row& r : {Row{"123;", 123, 3}, Row{";5", 0, 0}, Row{"", 0, 0}, Row{"007H", 7, 3},
                       Row{"32767", 32767, 5}, Row{"32768", -32768, 5}, Row{"65536m", 0, 5}}) {
    std::int16_t value = 99;
    const auto* p = reinterpret_cast<const std::uint8_t*>(r.text);
    EXPECT_EQ(KZANSIEMULATORCLASS::ASCBIN(p, value) - p, r.consumed) << r.text;
    EXPECT_EQ(value, r.value) << r.text;
  }
}

TEST_F(AnsiEmulator, InterfaceAnswersOfTheAnsiEmulator) {
  EXPECT_EQ(emulator->TERMINALTYPE(), 1);
  EXPECT_EQ(emulator->MBHIT(), 0);
  EXPECT_EQ(emulator->CHECKFORKEYBOARDHIT(327), 327);
}

}  // namespace
