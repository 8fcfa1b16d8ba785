#include "door_kit/screen_repaint.h"

#include "door_kit/doorkit.h"

namespace {

constexpr int LAST_TEXT_ROW = 23;
// The bottom-right cells of the text area are left out: writing there would
// scroll the caller's screen.
constexpr int LAST_COLUMN_OF_LAST_ROW = 78;

}  // namespace

void REPAINT_SAVED_SCREEN(const std::uint8_t* saved, bool colours, int stop_row, int stop_column) {
  int last_attribute = 0;
  for (int row = 1; row <= LAST_TEXT_ROW; ++row) {
    const int last_column = row == LAST_TEXT_ROW ? LAST_COLUMN_OF_LAST_ROW : 80;
    for (int column = 1; column <= last_column; ++column) {
      const std::uint8_t* cell = saved + ((row - 1) * 80 + (column - 1)) * 2;
      if (colours && cell[1] != last_attribute) {
        char sgr[82];
        KZPUTS(IBMTOANSI(cell[1], sgr));
        last_attribute = cell[1];
      }
      KZPUTCH(cell[0]);
      if (row == stop_row && column == stop_column) return;
    }
  }
}
