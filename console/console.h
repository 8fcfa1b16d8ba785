// The local console: the sysop's 80 x 25 text screen written straight into
// video memory, the BIOS keyboard, the cursor, boxes and pop-up windows, and
// cooperation with a multitasker. Rows and columns are 1-based.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- direct video and keyboard ---------------------------------------------
extern std::int16_t UIDIRECT;
extern std::uint16_t UIDISPLAYSEG;
extern std::uint16_t UIDISPLAYOFF;
extern std::int16_t UIFORE;
extern std::int16_t UIBACK;

void UIINITIALIZE();
// Where the cell at (row, column) lives in the display's memory.
std::uint8_t* cell_address(int row, int column);
void UIFILL(int top, int left, int bottom, int right, int character, int attribute);
void UIFILLONE(int row, int column, int character, int attribute);
void UISAVE(int top, int left, int bottom, int right, void* buffer);
void UIRESTORE(int top, int left, int bottom, int right, const void* buffer);
void UIMOVE(int top, int left, int bottom, int right, int dest_top, int dest_left);
void UIOUTSTR(int row, int column, const char* s);
int UIKEYPRESSED();
int UIGETKEY();

// ---- cursor, boxes and pop-up windows --------------------------------------
extern std::int16_t UICURSORSTART;
extern std::int16_t UICURSOREND;

struct UIWINDOW {
  std::int16_t top, left, bottom, right;
  std::int16_t attribute;
  std::int16_t style;
  std::uint8_t* save_buffer;
  std::int16_t cursor_row, cursor_column;
  std::int16_t cursor_visible;
};

void UICURSORMOVE(int row, int column);
int UICURSORROW();
int UICURSORCOLUMN();
void UICURSOROFF();
void UICURSORON();
void UICURSORSET(int start, int end);
int UIISCURSORON();
int UIISCOLOR();
int UIPUTC(int c);
// Draws the byte's glyph where UIPUTC draws one, for any byte (8, 10 and 13
// included): the cursor advances and wraps as after any other glyph.
void put_glyph(int c);
// Draws a run of bytes UIPUTC would each draw as a glyph (none of them 8, 10
// or 13), leaving the screen and cursor as that many UIPUTC calls would, and
// stops after a wrap past column 80. Returns how many it drew: 0 when the
// cursor is below `last_row` (or the BIOS or a CGA's retrace wait must see
// every byte), and the caller then goes on with UIPUTC.
std::size_t put_text_run(const std::uint8_t* text, std::size_t length, int last_row);
void UICENTER(int row, int column, const char* s);
void UIDRAWBOX(int top, int left, int bottom, int right, int style, int attribute);
void UIWINDRAW(int top, int left, int bottom, int right, int attribute, int style);
// The style is read only when attribute is not 0.
UIWINDOW* UIWINOPEN(int top, int left, int bottom, int right, int attribute, int style = 0);
UIWINDOW* UIWINCLOSE(UIWINDOW* window);

// ---- multitasker detection and time slicing --------------------------------
extern std::uint16_t MULTITASKER_TYPE;
std::uint16_t DETECT_MULTITASKER();
void TIMESLICE();
