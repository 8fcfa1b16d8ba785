#include "host/presenters/console_view.h"

#include <algorithm>

namespace host {

namespace {
constexpr int kRows = 25;
constexpr int kColumns = 80;
}  // namespace

ConsoleView console_view(int lines, int columns) {
  ConsoleView view;
  if (lines >= kRows && columns >= kColumns) return view;
  // A one-row terminal has room for the status line's last row only.
  view.notice = lines >= 2;
  view.top = view.notice ? 1 : 0;
  view.rows = std::clamp(lines - view.top, 0, kRows);
  view.first_row = kRows - view.rows;
  view.columns = std::clamp(columns, 0, kColumns);
  return view;
}

std::string small_terminal_notice(int lines, int columns) {
  return " Terminal " + std::to_string(columns) + "x" + std::to_string(lines) +
         " is smaller than the door's 80x25 screen ";
}

}  // namespace host
