// Alt-D while the door waits, with a caller on the line: what the caller is
// told, the blank local screen the shell gets, the door program's own routine
// or the command interpreter, and the door's directory and screens after.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "tests/door_kit/caller_fixture.h"

namespace {

using caller_test::CallerScreen;
using caller_test::RemoteDoor;

constexpr std::uint16_t ALT_D = 0x2000;
const std::string DROPPED = "\x1b[0;1;33;40m\n\rYour sysop has dropped to DOS.....\n\r";

// What the shell found when it started.
struct InShell {
  int runs = 0;
  std::string local_screen;  // rows 1-25, characters and attributes
  std::string standard_output;
  std::string sent_to_caller;
};
InShell g_shell;
pc::ScriptedLine* g_line = nullptr;
testing_support::FakeMachine* g_machine = nullptr;

void shell_body() {
  ++g_shell.runs;
  const auto* video = static_cast<const char*>(MK_FP(UIDISPLAYSEG, 0));
  g_shell.local_screen.assign(video, 4000);
  g_shell.standard_output = g_machine->streams.output;
  g_shell.sent_to_caller = g_line->received;
  // The sysop wanders off, and the caller types meanwhile.
  dos_chdir("\\");
  g_line->send("z");
  for (int i = 0; i < 5; ++i) platform_idle();
}
void shell_routine() { shell_body(); }

struct DropToDos : RemoteDoor {
  std::filesystem::path start_directory;
  void SetUp() override {
    RemoteDoor::SetUp();
    g_shell = InShell{};
    g_line = &line;
    g_machine = &fake;
    start_directory = std::filesystem::current_path();
    sysop_presses(0.1, ALT_D);
  }
  void TearDown() override {
    std::filesystem::current_path(start_directory);
    RemoteDoor::TearDown();
  }
  // The door's screen before Alt-D: colours, a full row 23, the cursor in
  // the middle of a row, drawn on both screens.
  void draw_door_screen() {
    KZCLRSCR();
    KZSETCOLOR(11, 1);
    KZGOTOXY(5, 3);
    KZPUTS("Quellix");
    KZSETCOLOR(4, 0);
    KZGOTOXY(1, 23);
    for (int i = 0; i < 78; ++i) KZPUTCH('a' + i % 26);
    KZSETCOLOR(13, 8);
    KZGOTOXY(20, 12);
  }
};

TEST_F(DropToDos, DoorRoutineRunsOnABlankScreenAndBothScreensComeBack) {
  KZDROPTODOS = shell_routine;
  draw_door_screen();
  std::array<std::uint8_t, 4000> before{};
  std::copy(cells(), cells() + 4000, before.begin());
  const std::size_t sent_before = line.received.size();

  // The caller's key typed during the shell is the door's next key.
  EXPECT_EQ(KZGETCH(), 'z');

  EXPECT_EQ(g_shell.runs, 1);
  EXPECT_EQ(g_shell.sent_to_caller.substr(sent_before), DROPPED);
  EXPECT_EQ(g_shell.standard_output, "Type EXIT to return to the door.....\n");
  std::string blank;
  for (int i = 0; i < 2000; ++i) blank += " \x07";
  EXPECT_EQ(g_shell.local_screen, blank);
  EXPECT_EQ(std::filesystem::current_path(), start_directory);

  // Both screens: rows 1-23 from before Alt-D, the message not among them.
  CallerScreen caller;
  caller.feed(line.received);
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= (row == 23 ? 78 : 80); ++column) {
      const int at = ((row - 1) * 80 + column - 1) * 2;
      ASSERT_EQ(local_character(row, column), before[at]) << row << "," << column;
      ASSERT_EQ(local_attribute(row, column), before[at + 1]) << row << "," << column;
      ASSERT_EQ(caller.character(row, column), before[at]) << row << "," << column;
      ASSERT_EQ(caller.attribute(row, column), before[at + 1]) << row << "," << column;
    }
  }
  EXPECT_EQ(UICURSORROW(), 12);
  EXPECT_EQ(UICURSORCOLUMN(), 20);
  EXPECT_EQ(caller.cursor_row(), 12);
  EXPECT_EQ(caller.cursor_column(), 20);
  EXPECT_EQ(UIFORE, 13);
  EXPECT_EQ(UIBACK, 8);
  const std::string colours_and_cursor = "\x1b[0;5;1;35;40m \b\x1b[12;20H";
  EXPECT_EQ(line.received.substr(line.received.size() - colours_and_cursor.size()), colours_and_cursor);
}

TEST_F(DropToDos, CommandInterpreterRunsWhenTheDoorHasNoRoutine) {
  fake.wiring.run_shell = [] {
    shell_body();
    return 0;
  };
  SetUp();
  EXPECT_EQ(KZGETCH(), 'z');
  EXPECT_EQ(g_shell.runs, 1);
  EXPECT_EQ(g_shell.standard_output, "Type EXIT to return to the door.....\n");
  EXPECT_EQ(std::filesystem::current_path(), start_directory);
}

TEST_F(DropToDos, MissingCommandInterpreterLeadsStraightBack) {
  fake.wiring.run_shell = nullptr;
  SetUp();
  UIOUTSTR(2, 1, "still here");
  caller_types(1, "z");
  EXPECT_EQ(KZGETCH(), 'z');
  EXPECT_EQ(local_text(2, 1, 10), "still here");
}

TEST_F(DropToDos, DirectoryDeeperThanDosAllowsIsStillRestored) {
  std::filesystem::path deep = ::testing::TempDir();
  deep /= "drop_to_dos_" + std::to_string(::getpid());
  for (int i = 0; i < 6; ++i) deep /= "a_rather_long_directory_name";
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  ASSERT_GT(deep.string().size(), 80u);
  KZDROPTODOS = shell_routine;
  EXPECT_EQ(KZGETCH(), 'z');
  EXPECT_EQ(std::filesystem::current_path(), deep);
  std::filesystem::current_path(start_directory);
  std::filesystem::remove_all(std::filesystem::path(::testing::TempDir()) / ("drop_to_dos_" + std::to_string(::getpid())));
}

TEST_F(DropToDos, RipscripCallerIsToldButNothingIsRepainted) {
  KZEMULATORTYPE = 1;
  KZDROPTODOS = shell_routine;
  UIOUTSTR(2, 1, "door text");
  EXPECT_EQ(KZGETCH(), 'z');
  EXPECT_EQ(g_shell.runs, 1);
  EXPECT_EQ(line.received, DROPPED);
  EXPECT_EQ(local_text(2, 1, 9), std::string(9, ' '));
}

TEST_F(DropToDos, CallerWithoutAnsiGetsTheCharactersOnly) {
  KZANSICOLOR = 0;
  KZDROPTODOS = shell_routine;
  UIOUTSTR(1, 1, "door text");
  UICURSORMOVE(1, 10);
  EXPECT_EQ(KZGETCH(), 'z');
  const std::string& sent = line.received;
  EXPECT_EQ(sent.substr(0, 40), "\n\rYour sysop has dropped to DOS.....\n\r\f" + std::string("d"));
  const std::string repaint = sent.substr(39);
  EXPECT_EQ(repaint.find('\x1b'), std::string::npos);
  EXPECT_EQ(repaint, "door text" + std::string(80 * 22 + 78 - 9, ' ') + " \b");
}

}  // namespace
