// The sysop's Alt-D: a command interpreter in the middle of the call, or the
// door program's own routine in its place. The caller waits meanwhile; the
// serial line keeps collecting what they type.
#include <string>
#include <vector>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "door_kit/screen_repaint.h"

namespace {

constexpr int DIRECTORY_BUFFER = 80;

// The current directory with its leading backslash. DOS paths always fit
// 80 bytes; a deeper host directory gets a larger buffer rather than being
// lost, so the door still comes back to where it was.
std::string current_directory() {
  for (int size = DIRECTORY_BUFFER; size <= 64 * 1024; size *= 4) {
    std::vector<char> buffer(static_cast<std::size_t>(size));
    if (dos_getcurdir(buffer.data(), size) == 0) return std::string("\\") + buffer.data();
  }
  return "";
}

}  // namespace

int DROP_TO_DOS() {
  int fore = 7, back = 0, column = 1, row = 1;
  if (KZEMULATORTYPE == 0) {
    fore = UIFORE;
    back = UIBACK;
    column = UICURSORCOLUMN();
    row = UICURSORROW();
    UISAVE(1, 1, 25, 80, VIDEOBUFFER);
  }
  KZSETCOLOR(14, 0);
  KZPRINTF("\nYour sysop has dropped to DOS.....\n");

  const int drive = dos_getdisk();
  const std::string directory = current_directory();

  UIFILL(1, 1, 25, 80, ' ', 7);
  UICURSORMOVE(1, 1);
  dos_printf("Type EXIT to return to the door.....\n");

  if (KZDROPTODOS != nullptr) {
    KZDROPTODOS();
  } else {
    // A shell that cannot be started is not reported: the door carries on.
    dos_run_shell();
  }

  dos_setdisk(drive);
  if (!directory.empty()) dos_chdir(directory.c_str());

  if (KZEMULATORTYPE != 0) return 0;

  UIRESTORE(1, 1, 25, 80, VIDEOBUFFER);
  UICURSORMOVE(row, column);
  KZCLRSCR();
  REPAINT_SAVED_SCREEN(VIDEOBUFFER, KZANSICOLOR != 0);
  KZSETCOLOR(fore, back);
  KZPRINTF(" \b");
  KZGOTOXY(column, row);
  return 0;
}
