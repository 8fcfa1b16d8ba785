// Putting a saved local screen back on both screens after chat or a DOS
// shell: the caller's terminal only learns it by being sent it again. A
// screen cell and a character typed in chat are glyphs, never controls.
#pragma once

#include <cstdint>

// Sends rows 1-23 of `saved` (a whole screen in save layout) with PUT_GLYPH,
// columns 1-80 and on row 23 only 1-78, so that the last row does not scroll.
// With `colours`, each change of attribute (the first one counted against 0)
// goes out first as its SGR string. With a `stop_row`, the repaint ends right
// after the cell at (stop_row, stop_column).
void REPAINT_SAVED_SCREEN(const std::uint8_t* saved, bool colours, int stop_row = 0, int stop_column = 0);

// Shows `c` as a glyph on both screens, as KZPUTCH would a printable byte:
// a control code (0-31, and 127) is the PC's picture for it on the sysop's
// screen (ESC as the left arrow) and its nearest ASCII for the caller, so
// that neither terminal acts on it.
void PUT_GLYPH(int c);
