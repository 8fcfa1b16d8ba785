// Putting a saved local screen back on both screens after chat or a DOS
// shell: the caller's terminal only learns it by being sent it again.
#pragma once

#include <cstdint>

// Sends rows 1-23 of `saved` (a whole screen in save layout) with KZPUTCH,
// columns 1-80 and on row 23 only 1-78, so that the last row does not scroll.
// With `colours`, each change of attribute (the first one counted against 0)
// goes out first as its SGR string. With a `stop_row`, the repaint ends right
// after the cell at (stop_row, stop_column).
void REPAINT_SAVED_SCREEN(const std::uint8_t* saved, bool colours, int stop_row = 0, int stop_column = 0);
