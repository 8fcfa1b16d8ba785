// The hardware cursor, teletype output in the text area, centred text,
// boxes and pop-up windows that save what lies under them.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "platform/dos.h"
#include "platform/pc.h"

std::int16_t UICURSORSTART = -1;
std::int16_t UICURSOREND = -1;

namespace {

[[gnu::always_inline]] inline void read_cursor(REGS& r) {
  r.h.ah = 0x03;
  r.h.bh = 0;
  int86(0x10, &r, &r);
}

void set_shape(int start, int end) {
  REGS r{};
  r.h.ah = 0x01;
  r.h.ch = static_cast<std::uint8_t>(start);
  r.h.cl = static_cast<std::uint8_t>(end);
  int86(0x10, &r, &r);
}

void capture_shape() {
  if (UICURSORSTART != -1 || UICURSOREND != -1) return;
  REGS r{};
  read_cursor(r);
  UICURSORSTART = r.h.ch;
  UICURSOREND = r.h.cl;
}

[[noreturn]] void out_of_window_memory() {
  dos_printf("Not enough memory to open window\n");
  dos_exit(1);
}

}  // namespace

void UICURSORMOVE(int row, int column) {
  REGS r{};
  r.h.ah = 0x02;
  r.h.bh = 0;
  r.h.dh = static_cast<std::uint8_t>(row - 1);
  r.h.dl = static_cast<std::uint8_t>(column - 1);
  int86(0x10, &r, &r);
}

int UICURSORROW() {
  REGS r{};
  read_cursor(r);
  return r.h.dh + 1;
}

int UICURSORCOLUMN() {
  REGS r{};
  read_cursor(r);
  return r.h.dl + 1;
}

void UICURSOROFF() {
  capture_shape();
  set_shape(0x20, 0x00);
}

void UICURSORON() {
  capture_shape();
  set_shape(UICURSORSTART, UICURSOREND);
}

void UICURSORSET(int start, int end) {
  UICURSORSTART = static_cast<std::int16_t>(start);
  UICURSOREND = static_cast<std::int16_t>(end);
  UICURSORON();
}

int UIISCURSORON() {
  REGS r{};
  read_cursor(r);
  return r.h.ch < 0x20 ? 1 : 0;
}

int UIISCOLOR() {
  REGS r{};
  r.h.ah = 0x0F;
  int86(0x10, &r, &r);
  return (r.h.al == 0 || r.h.al == 2 || r.h.al == 7) ? 0 : 1;
}

namespace {

void read_position(int& row, int& column) {
  std::uint8_t bios_row, bios_column;
  // One read for both where only the BIOS would see the two calls: UIPUTC places every character so.
  if (bios_cursor_read(bios_row, bios_column)) {
    row = bios_row + 1;
    column = bios_column + 1;
  } else {
    row = UICURSORROW();
    column = UICURSORCOLUMN();
  }
}

// UIPUTC's line feed after column 80, from column 1 of `row`.
void wrap_to_next_row(int row) {
  if (row == 23) {
    UIMOVE(2, 1, 23, 80, 1, 1);
    UIFILL(23, 1, 23, 80, ' ', 7);
  } else {
    UICURSORMOVE(row + 1, 1);
  }
}

// The glyph at the cursor (row, column), which then advances and wraps.
void draw_glyph(int row, int column, int c) {
  UIFILLONE(row, column, c, (UIBACK << 4) | UIFORE);
  if (column == 80) {
    UIPUTC(13);
    UIPUTC(10);
  } else {
    UICURSORMOVE(row, column + 1);
  }
}

}  // namespace

std::size_t put_text_run(const std::uint8_t* text, std::size_t length, int last_row) {
  // Retrace waits on a CGA are entry points between the cells: those screens
  // go byte by byte.
  if (!UIDIRECT) return 0;
  std::uint8_t bios_row, bios_column;
  // The run moves the cursor once, not per cell: only while no handler watches the cursor calls.
  if (!bios_cursor_read(bios_row, bios_column)) return 0;
  const int row = bios_row + 1;
  int column = bios_column + 1;
  if (row > last_row || row > 23 || column > 80) return 0;
  const auto attribute = static_cast<std::uint8_t>((UIBACK << 4) | UIFORE);
  for (std::size_t i = 0; i < length; ++i, ++column) {
    std::uint8_t* cell = cell_address(row, column);  // UIFILLONE without a retrace to wait for
    cell[0] = text[i];
    cell[1] = attribute;
    if (column == 80) {
      UICURSORMOVE(row, 1);
      wrap_to_next_row(row);
      return i + 1;
    }
  }
  // The BIOS has just answered for the cursor and nothing has entered the
  // platform since: its function 2 would only store the position.
  poke(0x0040, 0x0050, static_cast<std::uint16_t>(((row - 1) << 8) | (column - 1)));
  return length;
}

int UIPUTC(int c) {
  int row, column;
  read_position(row, column);
  switch (c & 0xFF) {
    case 8:
      if (column != 1) {
        UICURSORMOVE(row, column - 1);
      } else if (row != 1) {
        UICURSORMOVE(row - 1, 80);
      }
      break;
    case 10:
      if (row == 23) {
        UIMOVE(2, 1, 23, 80, 1, 1);
        UIFILL(23, 1, 23, 80, ' ', 7);
      } else {
        UICURSORMOVE(row + 1, column);
      }
      break;
    case 13:
      UICURSORMOVE(row, 1);
      break;
    default:
      draw_glyph(row, column, c);
  }
  return c;
}

void put_glyph(int c) {
  int row, column;
  read_position(row, column);
  draw_glyph(row, column, c);
}

void UICENTER(int row, int column, const char* s) {
  UIOUTSTR(row, column - static_cast<int>(std::strlen(s)) / 2, s);
}

void UIDRAWBOX(int top, int left, int bottom, int right, int style, int attribute) {
  const bool single = style != 0;
  UIFILLONE(top, left, single ? 0xDA : 0xC9, attribute);
  UIFILL(top, left + 1, top, right - 1, single ? 0xC4 : 0xCD, attribute);
  UIFILLONE(top, right, single ? 0xBF : 0xBB, attribute);
  UIFILL(top + 1, left, bottom - 1, left, single ? 0xB3 : 0xBA, attribute);
  UIFILL(top + 1, right, bottom - 1, right, single ? 0xB3 : 0xBA, attribute);
  UIFILLONE(bottom, left, single ? 0xC0 : 0xC8, attribute);
  UIFILL(bottom, left + 1, bottom, right - 1, single ? 0xC4 : 0xCD, attribute);
  UIFILLONE(bottom, right, single ? 0xD9 : 0xBC, attribute);
}

void UIWINDRAW(int top, int left, int bottom, int right, int attribute, int style) {
  UIFILL(top, left, bottom, right, ' ', attribute);
  if ((style & 3) != 2) UIDRAWBOX(top, left, bottom, right, style & 3, attribute);
}

UIWINDOW* UIWINOPEN(int top, int left, int bottom, int right, int attribute, int style) {
  auto* window = static_cast<UIWINDOW*>(dos_malloc(sizeof(UIWINDOW)));
  if (!window) out_of_window_memory();
  window->top = static_cast<std::int16_t>(top);
  window->left = static_cast<std::int16_t>(left);
  window->bottom = static_cast<std::int16_t>(bottom);
  window->right = static_cast<std::int16_t>(right);
  window->attribute = static_cast<std::int16_t>(attribute);
  window->style = 0;
  if (attribute != 0) window->style = static_cast<std::int16_t>(style);
  const auto bytes = static_cast<std::uint16_t>((right - left + 1) * 2 * (bottom - top + 1));
  window->save_buffer = static_cast<std::uint8_t*>(dos_malloc(bytes ? bytes : 1));
  if (!window->save_buffer) out_of_window_memory();
  UISAVE(top, left, bottom, right, window->save_buffer);
  if (attribute != 0) UIWINDRAW(top, left, bottom, right, attribute, style);
  window->cursor_row = static_cast<std::int16_t>(UICURSORROW());
  window->cursor_column = static_cast<std::int16_t>(UICURSORCOLUMN());
  window->cursor_visible = static_cast<std::int16_t>(UIISCURSORON());
  if (window->cursor_visible) UICURSOROFF();
  UICURSORMOVE(top, left);
  return window;
}

UIWINDOW* UIWINCLOSE(UIWINDOW* window) {
  if (!window) return nullptr;
  UIRESTORE(window->top, window->left, window->bottom, window->right, window->save_buffer);
  UICURSORMOVE(window->cursor_row, window->cursor_column);
  if (window->cursor_visible) UICURSORON();
  dos_free(window->save_buffer);
  dos_free(window);
  return nullptr;
}
