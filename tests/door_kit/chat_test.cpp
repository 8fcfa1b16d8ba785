// The sysop's chat through F10 while the door waits, with a caller on the
// line: the split screen's windows, word wrap and scrolling on both screens,
// who can end it, and the screen that comes back afterwards; line mode for
// callers without ANSI and for RIPscrip.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "emulation/rip/rip_emulator.h"
#include "platform/graphics.h"
#include "tests/door_kit/caller_fixture.h"

namespace {

using caller_test::CallerScreen;
using caller_test::RemoteDoor;

constexpr std::uint16_t F10 = 0x4400, HOME = 0x4700, ESCAPE = 0x011B;
constexpr std::uint8_t DOUBLE_LINE = 205;

// Lit pixels of the RIPscrip screen in a rectangle.
int rip_lit(int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) n += pc::ega_screen().pixels[y * pc::EGA_WIDTH + x] != 0;
  return n;
}

// The local screen, the cursor and everything the caller had been sent, at
// one moment of the chat.
struct Moment {
  std::array<std::uint8_t, 4000> cells{};
  int row = 0, column = 0;
  std::string sent;
  int chat = 0, help = 0;
};

struct Chat : RemoteDoor {
  Moment seen;
  // Records the moment `after_s` seconds from now.
  void look_at(double after_s) {
    at(after_s, [this] {
      const auto* video = cells();
      std::copy(video, video + 4000, seen.cells.begin());
      seen.row = UICURSORROW();
      seen.column = UICURSORCOLUMN();
      seen.sent = line.received;
      seen.chat = CHAT;
      seen.help = HELP;
    });
  }
  std::string seen_text(int row, int column = 1, int length = 80) const {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(seen.cells[((row - 1) * 80 + column - 1 + i) * 2]);
    return text;
  }
  int seen_attribute(int row, int column) const { return seen.cells[((row - 1) * 80 + column - 1) * 2 + 1]; }
  // The door waits for a key; the sysop opens the chat at once, the script
  // runs, the sysop's Escape at `escape_s` ends it and 'q' reaches the door.
  int wait_through_chat(double escape_s) {
    sysop_presses(escape_s, ESCAPE);
    sysop_types(escape_s + 1, "q");
    return KZGETCH();
  }
  void SetUp() override {
    RemoteDoor::SetUp();
    sysop_presses(0.1, F10);
  }
};

// What the writer types and where its window is.
struct Side {
  const char* name;
  bool sysop;
  int top;  // first row of the window
  int colour;
};
constexpr Side SIDES[] = {{"sysop", true, 1, 15}, {"caller", false, 12, 11}};

void type_as(Chat& chat, const Side& side, double after_s, const std::string& text) {
  if (side.sysop) {
    chat.sysop_types(after_s, text);
  } else {
    chat.caller_types(after_s, text);
  }
}

TEST_F(Chat, SplitScreenShowsTheSeparatorAndEachWriterInItsColourOnBothScreens) {
  sysop_types(1, "hi");
  caller_types(2, "yo");
  sysop_types(3, "!");
  look_at(4);
  EXPECT_EQ(wait_through_chat(5), 'q');

  CallerScreen caller;
  caller.feed(seen.sent);
  std::string separator(80, static_cast<char>(DOUBLE_LINE));
  separator.replace(32, 13, "[ Chat Mode ]");
  EXPECT_EQ(seen_text(11), separator);
  EXPECT_EQ(caller.row_text(11), separator);
  for (int column : {1, 32, 33, 45, 46, 80}) {
    EXPECT_EQ(seen_attribute(11, column), 0x0E) << column;
    EXPECT_EQ(caller.attribute(11, column), 0x0E) << column;
  }
  for (int column : {34, 44}) {
    EXPECT_EQ(seen_attribute(11, column), 0x0A) << column;
    EXPECT_EQ(caller.attribute(11, column), 0x0A) << column;
  }
  // The sysop's second key goes on after "hi", back in white.
  EXPECT_EQ(seen_text(1, 1, 4), "hi! ");
  EXPECT_EQ(seen_text(12, 1, 3), "yo ");
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(caller.row_text(row), seen_text(row)) << row;
  EXPECT_EQ(seen_attribute(1, 3), 0x0F);
  EXPECT_EQ(caller.attribute(1, 3), 0x0F);
  EXPECT_EQ(seen_attribute(12, 2), 0x0B);
  EXPECT_EQ(caller.attribute(12, 2), 0x0B);
  EXPECT_EQ(seen.row, 1);
  EXPECT_EQ(seen.column, 4);
  EXPECT_EQ(caller.cursor_row(), 1);
  EXPECT_EQ(caller.cursor_column(), 4);
}

// Terminals that neither home on "\e[2J" nor clear on a form feed get the
// split screen on a cleared screen too, not over what the door had drawn.
TEST_F(Chat, SplitScreenStartsOnAClearedCallerScreenOnEveryTerminal) {
  for (const caller_test::Terminal terminal : {caller_test::Terminal::ansi_bbs, caller_test::Terminal::xterm}) {
    SCOPED_TRACE(terminal == caller_test::Terminal::xterm ? "xterm" : "ANSI-BBS");
    SetUp();
    KZGOTOXY(20, 3);
    KZPUTS("door text on row 3");
    KZGOTOXY(5, 15);
    KZPUTS("and on row 15");
    sysop_types(1, "hi");
    caller_types(2, "yo");
    look_at(3);
    wait_through_chat(4);
    CallerScreen caller(terminal);
    caller.feed(seen.sent);
    for (int row = 1; row <= 21; ++row) EXPECT_EQ(caller.row_text(row), seen_text(row)) << row;
    EXPECT_EQ(seen_text(3, 20, 4), "    ");
  }
}

TEST_F(Chat, EightiethLetterWithoutASpaceStartsTheNextRowOfTheWindow) {
  for (const Side& side : SIDES) {
    SCOPED_TRACE(side.name);
    SetUp();
    type_as(*this, side, 1, std::string(79, 'a'));
    type_as(*this, side, 2, "b");
    std::size_t before_b = 0;
    at(1.9, [&] { before_b = line.received.size(); });
    look_at(3);
    wait_through_chat(4);

    const std::string full(79, 'a');
    EXPECT_EQ(seen_text(side.top), full + " ");
    EXPECT_EQ(seen_text(side.top + 1, 1, 3), "b  ");
    EXPECT_EQ(seen.row, side.top + 1);
    EXPECT_EQ(seen.column, 2);
    // A line end, then the cursor put at the start of the new row.
    EXPECT_EQ(seen.sent.substr(before_b), "\n\r\x1b[" + std::to_string(side.top + 1) + ";1Hb");
    CallerScreen caller;
    caller.feed(seen.sent);
    EXPECT_EQ(caller.row_text(side.top), full + " ");
    EXPECT_EQ(caller.row_text(side.top + 1, 1, 3), "b  ");
    EXPECT_EQ(caller.attribute(side.top + 1, 1), side.colour);
  }
}

TEST_F(Chat, UnfinishedWordMovesToTheNextRowWithTheNewKey) {
  // 79 characters that end inside "beta".
  std::string sentence;
  while (sentence.size() < 79) sentence += "alpha beta gamma delta ";
  sentence.resize(79);
  ASSERT_NE(sentence.back(), ' ');
  const std::size_t space = sentence.rfind(' ');
  const std::string kept = sentence.substr(0, space);
  const std::string moved = sentence.substr(space + 1) + "z";

  for (const Side& side : SIDES) {
    SCOPED_TRACE(side.name);
    SetUp();
    type_as(*this, side, 1, sentence);
    type_as(*this, side, 2, "z");
    std::size_t before_z = 0;
    at(1.9, [&] { before_z = line.received.size(); });
    look_at(3);
    wait_through_chat(4);

    // The partial word and the space before it rubbed out, then the new row.
    std::string erase;
    for (std::size_t i = 0; i < moved.size(); ++i) erase += "\b \b";
    EXPECT_EQ(seen.sent.substr(before_z), erase + "\x1b[" + std::to_string(side.top + 1) + ";1H" + moved);

    CallerScreen caller;
    caller.feed(seen.sent);
    const std::string first_row = kept + std::string(80 - kept.size(), ' ');
    const std::string second_row = moved + std::string(80 - moved.size(), ' ');
    EXPECT_EQ(seen_text(side.top), first_row);
    EXPECT_EQ(seen_text(side.top + 1), second_row);
    EXPECT_EQ(caller.row_text(side.top), first_row);
    EXPECT_EQ(caller.row_text(side.top + 1), second_row);
    EXPECT_EQ(seen.row, side.top + 1);
    EXPECT_EQ(seen.column, static_cast<int>(moved.size()) + 1);
    EXPECT_EQ(caller.cursor_column(), static_cast<int>(moved.size()) + 1);
  }
}

TEST_F(Chat, EleventhLineKeepsTheLastFourAtTheTopOfTheWindow) {
  for (const Side& side : SIDES) {
    SCOPED_TRACE(side.name);
    SetUp();
    std::string text;
    for (int n = 1; n <= 10; ++n) text += "line " + std::to_string(n) + "\r";
    type_as(*this, side, 1, text);
    type_as(*this, side, 2, "line 11");
    look_at(3);
    wait_through_chat(4);

    CallerScreen caller;
    caller.feed(seen.sent);
    const std::vector<std::string> expected = {"line 7", "line 8", "line 9", "line 10", "line 11", "", "", "", "", ""};
    for (int i = 0; i < 10; ++i) {
      const std::string row = expected[static_cast<std::size_t>(i)] + std::string(80 - expected[static_cast<std::size_t>(i)].size(), ' ');
      EXPECT_EQ(seen_text(side.top + i), row) << "row " << side.top + i;
      EXPECT_EQ(caller.row_text(side.top + i), row) << "caller's row " << side.top + i;
    }
    EXPECT_EQ(seen_text(11, 1, 1), std::string(1, static_cast<char>(DOUBLE_LINE)));
    EXPECT_EQ(caller.row_text(11, 1, 1), std::string(1, static_cast<char>(DOUBLE_LINE)));
    EXPECT_EQ(seen.row, side.top + 4);
    EXPECT_EQ(seen.column, 8);
    EXPECT_EQ(caller.attribute(side.top, 1), side.colour);
  }
}

TEST_F(Chat, CallersEscapeIsACharacterAndOnlyTheSysopsEndsTheChat) {
  caller_types(1, "x\x1b");
  sysop_types(2, "ok");
  look_at(3);
  EXPECT_EQ(wait_through_chat(4), 'q');
  EXPECT_EQ(seen.chat, 1);
  EXPECT_EQ(seen_text(1, 1, 3), "ok ");
  // The caller's Escape is part of their text: its glyph, the left arrow,
  // on the sysop's screen, and the nearest ASCII for the caller.
  EXPECT_EQ(seen_text(12, 1, 3), "x\x1b ");
  const std::size_t x = seen.sent.rfind('x');
  ASSERT_NE(x, std::string::npos);
  EXPECT_EQ(seen.sent[x + 1], '<');
  EXPECT_NE(seen.sent.find("ok", x), std::string::npos);
  EXPECT_EQ(CHAT, 0);
}

// A caller's escape sequences and control codes are typed text: none of
// them acts on the sysop's screen or goes back out to the caller's terminal
// (nor into a recording), in the window, on a wrap and on a scroll.
TEST_F(Chat, ACallersControlCodesAreShownAsGlyphsAndSentAsNone) {
  const std::string typed = "\x1b]0;pwned\x07\x1b[2J\x1b[6n\x0e\t";
  caller_types(1, "\r\r\r\r\r\r");                                  // to row 18,
  caller_types(1.5, typed + std::string(79 - typed.size(), 'w') + "Z");  // a full row: "Z" wraps,
  caller_types(2, "\r\r\r");                                          // and the window scrolls
  std::size_t before = 0;
  at(0.5, [&] { before = line.received.size(); });
  look_at(3);
  EXPECT_EQ(wait_through_chat(4), 'q');
  // Scrolled up from row 18, each byte in its own cell, as typed.
  EXPECT_EQ(seen_text(12, 1, static_cast<int>(typed.size())), typed);
  EXPECT_EQ(seen_text(13, 1, 2), "Z ");
  EXPECT_EQ(seen_text(11, 33, 13), "[ Chat Mode ]") << "no clear reached the sysop's screen";
  const std::string sent = seen.sent.substr(before);
  // Only the chat's own sequences (cursor moves, colours, erasing) remain.
  const std::string typed_part = std::regex_replace(sent, std::regex("\x1b\\[[0-9;]*[HmK]"), "");
  EXPECT_EQ(typed_part.find('\x1b'), std::string::npos) << sent;
  EXPECT_EQ(typed_part.find('\x07'), std::string::npos) << sent;
  EXPECT_EQ(typed_part.find('\x0e'), std::string::npos) << sent;
  const std::string shown = "<]0;pwned.<[2J<[6ndo";
  const std::size_t first = sent.find(shown);
  ASSERT_NE(first, std::string::npos) << sent;
  EXPECT_NE(sent.find(shown, first + 1), std::string::npos) << "the scroll sends it again, as glyphs";
}

TEST_F(Chat, BackspaceInColumnOneAndF10DoNothingHomeSwitchesTheStatusLine) {
  sysop_types(1, "\b");
  sysop_presses(2, F10);
  sysop_presses(3, HOME);
  sysop_types(4, "k");
  std::size_t before = 0;
  at(0.9, [&] { before = line.received.size(); });
  look_at(5);
  wait_through_chat(6);
  // Only the 'k' and the status line's work reached the caller.
  EXPECT_EQ(seen.sent.substr(before), "k");
  EXPECT_EQ(seen.help, 1);
  EXPECT_EQ(seen_text(1, 1, 2), "k ");
  EXPECT_EQ(seen_text(11, 33, 13), "[ Chat Mode ]");
}

TEST_F(Chat, CallersDeleteIsABackspaceInBothModes) {
  caller_types(1, "ab\x7f" "c");
  look_at(2);
  wait_through_chat(3);
  EXPECT_EQ(seen_text(12, 1, 3), "ac ");
  EXPECT_NE(seen.sent.find("ab\b \bc"), std::string::npos);

  KZANSICOLOR = 0;  // line mode
  sysop_presses(0.1, F10);
  caller_types(1, "xy\x7f");
  look_at(2);
  wait_through_chat(3);
  EXPECT_NE(seen.sent.find("xy\b \b"), std::string::npos);
  EXPECT_EQ(seen.sent.find('\x7f'), std::string::npos);
}

// What the door showed before F10, drawn on both screens: colours, a full
// row 23, the cursor in the middle of row 9.
void draw_door_screen() {
  KZCLRSCR();
  KZSETCOLOR(10, 8);
  KZGOTOXY(25, 9);
  KZPUTS("Sorry... Jane");
  KZSETCOLOR(14, 1);
  KZGOTOXY(1, 23);
  for (int i = 0; i < 78; ++i) KZPUTCH('0' + i % 10);
  KZSETCOLOR(12, 0);
  KZGOTOXY(40, 9);
}

TEST_F(Chat, SysopsEscapeBringsBackScreenColoursAndCursorOnBothScreens) {
  draw_door_screen();
  std::array<std::uint8_t, 4000> before{};
  std::copy(cells(), cells() + 4000, before.begin());
  const int before_row = UICURSORROW(), before_column = UICURSORCOLUMN();
  sysop_types(1, "hello there");
  caller_types(2, "hi sysop\r");
  sysop_presses(3, ESCAPE);
  sysop_types(4, "q");
  EXPECT_EQ(KZGETCH(), 'q');

  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (row == 23 && column > 78) continue;
      const int at = ((row - 1) * 80 + column - 1) * 2;
      ASSERT_EQ(local_character(row, column), before[at]) << row << "," << column;
      ASSERT_EQ(local_attribute(row, column), before[at + 1]) << row << "," << column;
    }
  }
  EXPECT_EQ(UICURSORROW(), before_row);
  EXPECT_EQ(UICURSORCOLUMN(), before_column);
  EXPECT_EQ(UIFORE, 12);
  EXPECT_EQ(UIBACK, 0);

  CallerScreen caller;
  caller.feed(line.received);
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= (row == 23 ? 78 : 80); ++column) {
      const int at = ((row - 1) * 80 + column - 1) * 2;
      ASSERT_EQ(caller.character(row, column), before[at]) << row << "," << column;
      ASSERT_EQ(caller.attribute(row, column), before[at + 1]) << row << "," << column;
    }
  }
  EXPECT_EQ(caller.cursor_row(), before_row);
  EXPECT_EQ(caller.cursor_column(), before_column);
  // The caller's colour is the door's again: the last sequence sent.
  const std::string& sent = line.received;
  EXPECT_EQ(sent.substr(sent.rfind("\x1b[0;")), "\x1b[0;1;31;40m \b\x1b[9;40H");
}

struct LineModeCase {
  const char* name;
  int ansi;
  int emulator_type;
};

TEST_F(Chat, LineModeForCallersWithoutAnsiAndForRipscrip) {
  for (const LineModeCase& c : {LineModeCase{"no ANSI", 0, 0}, LineModeCase{"RIP", 1, 1}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    KZANSICOLOR = static_cast<std::int16_t>(c.ansi);
    KZEMULATORTYPE = static_cast<std::uint16_t>(c.emulator_type);
    UIOUTSTR(3, 1, "door text");
    UICURSORMOVE(3, 10);
    sysop_types(1, "hello");
    caller_types(2, "\x1bhi\r");
    std::size_t at_end = 0;
    at(2.9, [&] { at_end = line.received.size(); });
    const int key = wait_through_chat(3);
    EXPECT_EQ(key, 'q');
    EXPECT_EQ(CHAT, 0);
    const std::string sent = line.received;
    const std::string entered = "\n\rChat mode entered..........\n\r";
    const std::size_t typed = sent.find(entered) + entered.size();
    ASSERT_NE(sent.find(entered), std::string::npos);
    EXPECT_EQ(sent.substr(typed, at_end - typed), "hello<hi\n\r\n\r") << "the Escape is a glyph";
    const std::string ended = "\n\rChat mode ended..........\n\r";
    ASSERT_EQ(sent.compare(at_end, ended.size(), ended), 0);
    const std::string after = sent.substr(at_end + ended.size());
    if (c.emulator_type == 0) {
      // The old screen's characters up to the cursor, then its cell blanked.
      std::string expected = "\f" + std::string(160, ' ') + "door text " + "\b \b";
      EXPECT_EQ(after, expected);
      EXPECT_EQ(local_text(3, 1, 10), "door text ");
    } else {
      EXPECT_EQ(after, "");
    }
  }
}

// With full RIPscrip the sysop's screen is the RIPscrip emulator: the
// caller's chat text must stay text there, never commands that draw or write
// icon files on the sysop's disk; the same bytes from the door do both.
TEST_F(Chat, CallersRipscripInChatIsTextOnTheSysopsScreen) {
  const std::string folder = testing::TempDir() + "quellix_rip_chat_" + std::to_string(getpid());
  std::filesystem::create_directories(folder + "/ICONS");
  std::filesystem::copy_file(QUELLIX_BINARY_DIR "/ZYNRIP.FNT", folder + "/ZYNRIP.FNT");
  std::filesystem::current_path(folder);
  RIPEMULATORCLASS rip;
  rip.ENABLE();
  TERMINAL = &rip;
  KZEMULATORTYPE = 2;
  // A white bar at the bottom right, then that corner kept as an icon.
  const std::string commands = "!|S010F|BFK96GO9G|1CFK96GO9G0|1W0PWNED\n";
  const auto bar_pixels = [] { return rip_lit(560, 330, 600, 340); };

  caller_types(1, "\r" + commands);
  std::size_t sent_before_escape = 0;
  at(2.5, [&] { sent_before_escape = line.received.size(); });
  EXPECT_EQ(wait_through_chat(3), 'q');
  EXPECT_NE(line.received.substr(0, sent_before_escape).find(commands.substr(0, 10)), std::string::npos)
      << "the caller's text went back out to the caller";
  EXPECT_EQ(bar_pixels(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "/ICONS/PWNED.ICN"));

  KZPUTS(commands.c_str());
  EXPECT_GT(bar_pixels(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder + "/ICONS/PWNED.ICN"));
  TERMINAL = nullptr;
  rip.DISABLE();
  std::filesystem::current_path(QUELLIX_BINARY_DIR);
  std::filesystem::remove_all(folder);
}

// While neither side types, both chats give their time slices away as
// KZGETCH does (here under Windows, which counts each release).
TEST_F(Chat, NobodyTypingGivesUpTheTimeSliceInBothChats) {
  for (const int ansi : {1, 0}) {
    SCOPED_TRACE(ansi ? "split screen" : "line mode");
    SetUp();
    KZANSICOLOR = static_cast<std::int16_t>(ansi);
    MULTITASKER_TYPE = 2;
    std::size_t releases = 0;
    at(1, [] { pc::test_settings().multitasker_calls.clear(); });
    at(2, [&] { releases = pc::machine().settings.multitasker_calls.size(); });
    EXPECT_EQ(wait_through_chat(3), 'q');
    EXPECT_GT(releases, 0u);
    MULTITASKER_TYPE = 0;
  }
}

TEST_F(Chat, WrapPutchMovesTheLastWordOfAFullLine) {
  // Column 80 of row 5, after a line whose last word starts at column 76.
  const std::string text = std::string(70, 'x') + " abcd efgh";
  ASSERT_EQ(text.size(), 80u);
  UICURSORMOVE(5, 1);
  KZPUTS(text.substr(0, 79).c_str());
  ASSERT_EQ(UICURSORCOLUMN(), 80);
  const std::size_t before = line.received.size();
  CHAT_WRAP_PUTCH('h');
  EXPECT_EQ(local_text(5), std::string(70, 'x') + " abcd" + std::string(5, ' '));
  EXPECT_EQ(local_text(6, 1, 5), "efgh ");
  EXPECT_EQ(UICURSORROW(), 6);
  EXPECT_EQ(UICURSORCOLUMN(), 5);
  EXPECT_EQ(line.received.substr(before), "\b \b\b \b\b \b \n\refgh");
}

TEST_F(Chat, WrapPutchWithoutASpaceLetsTheScreenWrap) {
  UICURSORMOVE(5, 1);
  KZPUTS(std::string(79, 'x').c_str());
  CHAT_WRAP_PUTCH('y');
  EXPECT_EQ(local_text(5), std::string(79, 'x') + "y");
  EXPECT_EQ(UICURSORROW(), 6);
  EXPECT_EQ(UICURSORCOLUMN(), 1);
}

}  // namespace
