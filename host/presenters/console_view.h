// Which part of the PC's 80 x 25 text screen a smaller sysop's terminal
// shows: the bottom rows, so that the status line stays in sight, under a
// one-line notice that the terminal is too small.
#pragma once

#include <string>

namespace host {

struct ConsoleView {
  int top = 0;        // the terminal row the first shown screen row is drawn on
  int first_row = 0;  // the first screen row shown (0-based)
  int rows = 25;      // screen rows shown, down to the last one
  int columns = 80;
  bool notice = false;  // terminal row 0 holds the notice

  // The terminal row of a screen row, or -1 when it is scrolled away.
  int terminal_row(int screen_row) const {
    return screen_row >= first_row && screen_row < first_row + rows ? top + screen_row - first_row : -1;
  }
};

ConsoleView console_view(int lines, int columns);
// The notice's text for a terminal of that size.
std::string small_terminal_notice(int lines, int columns);

}  // namespace host
