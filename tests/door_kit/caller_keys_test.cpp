// The caller's cursor and function keys through KZGETCH with KZCALLERKEYS
// on: each sequence as one key, sequences that arrive in pieces, a lone
// Escape, and bytes that only look like the start of a sequence.
#include <string>
#include <vector>

#include "tests/door_kit/caller_fixture.h"

namespace {

using caller_test::RemoteDoor;

// A piece of what the caller's terminal sends, `after_s` from the start.
struct Piece {
  double after_s;
  std::string bytes;
};

struct KeyCase {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<int> keys;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.name; }

struct CallerKeys : RemoteDoor, ::testing::WithParamInterface<KeyCase> {};

TEST_P(CallerKeys, ArriveAsTheLocalKeyboardsCodes) {
  const KeyCase& c = GetParam();
  KZCALLERKEYS = 1;
  for (const Piece& p : c.pieces) caller_types(p.after_s, p.bytes);
  std::vector<int> got;
  for (std::size_t i = 0; i < c.keys.size(); ++i) got.push_back(KZGETCH());
  EXPECT_EQ(got, c.keys);
  EXPECT_EQ(KZKEYPRESSED(), 0) << "bytes left over";
}

constexpr int UP = 328, DOWN = 336, RIGHT = 333, LEFT = 331, HOME = 327, END = 335, INSERT = 338, DEL = 339,
              PGUP = 329, PGDN = 337, F1 = 315, F4 = 318, F5 = 319, F6 = 320, F10 = 324, F11 = 389, F12 = 390;

INSTANTIATE_TEST_SUITE_P(
    Sequences, CallerKeys,
    ::testing::Values(
        KeyCase{"ansi_cursor_keys", {{1, "\x1b[A\x1b[B\x1b[C\x1b[D"}}, {UP, DOWN, RIGHT, LEFT}},
        KeyCase{"vt100_application_cursor_keys", {{1, "\x1bOA\x1bOB\x1bOC\x1bOD"}}, {UP, DOWN, RIGHT, LEFT}},
        KeyCase{"home_and_end", {{1, "\x1b[H\x1b[F\x1bOH\x1bOF"}}, {HOME, END, HOME, END}},
        KeyCase{"editing_keys_with_tilde",
                {{1, "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~"}},
                {HOME, INSERT, DEL, END, PGUP, PGDN}},
        KeyCase{"function_keys",
                {{1, "\x1bOP\x1bOS\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"}},
                {F1, F4, F1, F5, F6, F10, F11, F12}},
        KeyCase{"split_after_the_escape", {{1, "\x1b"}, {1.1, "[A"}}, {UP}},
        KeyCase{"split_in_every_byte", {{1, "\x1b"}, {1.1, "["}, {1.2, "2"}, {1.3, "4"}, {1.4, "~"}}, {F12}},
        KeyCase{"lone_escape_then_a_letter_later", {{1, "\x1b"}, {2, "x"}}, {27, 'x'}},
        KeyCase{"gap_too_long_inside_a_sequence", {{1, "\x1b["}, {2, "A"}}, {27, '[', 'A'}},
        KeyCase{"escape_then_a_plain_letter", {{1, "\x1bx"}}, {27, 'x'}},
        KeyCase{"unknown_sequence_comes_byte_by_byte", {{1, "\x1b[1;5A"}}, {27, '[', '1', ';', '5', 'A'}},
        KeyCase{"two_escapes_then_a_key", {{1, "\x1b\x1b[A"}}, {27, UP}},
        KeyCase{"text_around_a_key", {{1, "a\x1b[Db"}}, {'a', LEFT, 'b'}}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

// Line input from a caller whose terminal's keys are decoded: the keys
// without a character are neither stored nor echoed, on either screen.
struct LineCase {
  const char* name;
  std::string typed;
  std::string line;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

struct CallerLine : RemoteDoor, ::testing::WithParamInterface<LineCase> {};

TEST_P(CallerLine, HoldsOnlyWhatWasTyped) {
  const LineCase& c = GetParam();
  KZCALLERKEYS = 1;
  caller_types(1, c.typed);
  char buffer[81];
  KZGETS(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), c.line);
  caller_test::CallerScreen caller;
  caller.feed(line.received);
  const std::string shown = c.line + std::string(80 - c.line.size(), ' ');
  EXPECT_EQ(caller.row_text(1), shown);
  EXPECT_EQ(local_text(1), shown);
  EXPECT_EQ(caller.cursor_row(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Gets, CallerLine,
    ::testing::Values(LineCase{"cursor_keys", "a\x1b[D\x1b[C\x1b[A\x1b[Bb\r", "ab"},
                      LineCase{"editing_and_function_keys", "x\x1b[H\x1b[4~\x1b[3~\x1bOP\x1b[21~y\r", "xy"},
                      LineCase{"backspace_after_a_key", "ab\x1b[D\x7f" "c\r", "ac"}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

TEST_F(RemoteDoor, CallersSequencesStayBytesUnlessTheDoorAsks) {
  caller_types(1, "\x1b[A");
  EXPECT_EQ(KZGETCH(), 27);
  EXPECT_EQ(KZGETCH(), '[');
  EXPECT_EQ(KZGETCH(), 'A');
}

}  // namespace
