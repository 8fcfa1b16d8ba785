// The RIP text window: bitmap glyphs written straight into display memory,
// the underline cursor, scrolling, and the text commands of RIP lines.
#include <algorithm>
#include <cstring>

#include "emulation/rip/rip_emulator.h"
#include "platform/dos.h"

namespace {

struct GlyphTable {
  int offset;       // in FONTDATA
  int row_bytes;    // 1, or 2 for the 16-wide glyphs
  int width, height;
};
constexpr GlyphTable GLYPHS_8X8{0, 1, 8, 8};
constexpr GlyphTable GLYPHS_7X8{2048, 1, 7, 8};
constexpr GlyphTable GLYPHS_8X14{4096, 1, 8, 14};
constexpr GlyphTable GLYPHS_7X14{7680, 1, 7, 14};
constexpr GlyphTable GLYPHS_16X14{11264, 2, 16, 14};

// The pixels of a glyph row: `fg` where its bits are set, `bg` elsewhere,
// eight to a word (the second word for the 16-wide glyphs).
struct CellRow {
  std::uint64_t left, right;
};

struct CellPainter {
  const GlyphTable& table;
  const std::uint8_t* glyph;
  std::uint64_t ink, paper;

  CellPainter(const std::uint8_t* font, const GlyphTable& t, int back, int fore, std::uint8_t code)
      : table(t),
        glyph(font + t.offset + code * t.row_bytes * t.height),
        ink(0x0101010101010101ULL * static_cast<std::uint8_t>(fore & 15)),
        paper(0x0101010101010101ULL * static_cast<std::uint8_t>(back & 7)) {}

  CellRow row(long glyph_row) const {
    const std::uint8_t* bytes = glyph + glyph_row * table.row_bytes;
    const auto blend = [this](std::uint8_t bits) {
      const std::uint64_t mask = pc::EGA_BIT_MASKS.of[bits];
      return (ink & mask) | (paper & ~mask);
    };
    return {blend(bytes[0]), table.row_bytes == 2 ? blend(bytes[1]) : 0};
  }
  // One cell's row at `out`, which the whole cell width fits after.
  void store(std::uint8_t* out, const CellRow& r) const {
    if (table.width == 7) {
      std::memcpy(out, &r.left, 7);
    } else {
      std::memcpy(out, &r.left, 8);
      if (table.width == 16) std::memcpy(out + 8, &r.right, 8);
    }
  }
};

// Glyph rows first .. last of a cell `width` wide, the first at `out`, with
// the width known to the compiler.
template <int width>
void paint_rows(const CellPainter& painter, std::uint8_t* out, long first, long last) {
  const std::uint8_t* bits = painter.glyph + first * (width == 16 ? 2 : 1);
  const auto blend = [&painter](std::uint8_t b) {
    const std::uint64_t mask = pc::EGA_BIT_MASKS.of[b];
    return (painter.ink & mask) | (painter.paper & ~mask);
  };
  for (long row = first; row <= last; ++row, out += pc::EGA_WIDTH) {
    const std::uint64_t left = blend(*bits++);
    std::memcpy(out, &left, width == 7 ? 7 : 8);
    if constexpr (width == 16) {
      const std::uint64_t right = blend(*bits++);
      std::memcpy(out + 8, &right, 8);
    }
  }
}

// Every pixel of the cell is repainted; the parts off the screen are not
// drawn. Background shows only its low three bits, as on the EGA.
void draw_cell(const std::uint8_t* font, const GlyphTable& table, int left_cell, int top_cell, int back, int fore,
               std::uint8_t code) {
  const long x0 = static_cast<long>(table.width) * left_cell;
  const long y0 = static_cast<long>(table.height) * top_cell;
  const long first_x = std::max(0L, x0), last_x = std::min<long>(pc::EGA_WIDTH - 1, x0 + table.width - 1);
  const long first_y = std::max(0L, y0), last_y = std::min<long>(pc::EGA_HEIGHT - 1, y0 + table.height - 1);
  if (first_x > last_x || first_y > last_y) return;
  const CellPainter painter(font, table, back, fore, code);
  std::uint8_t* pixels = pc::ega_pixels();
  if (first_x == x0 && last_x == x0 + table.width - 1) {
    // The whole width is on the screen: eight pixels to a blend.
    std::uint8_t* out = pixels + first_y * pc::EGA_WIDTH + x0;
    switch (table.width) {
      case 8: paint_rows<8>(painter, out, first_y - y0, last_y - y0); break;
      case 7: paint_rows<7>(painter, out, first_y - y0, last_y - y0); break;
      default: paint_rows<16>(painter, out, first_y - y0, last_y - y0); break;
    }
  } else {
    const std::uint8_t fg = static_cast<std::uint8_t>(fore & 15), bg = static_cast<std::uint8_t>(back & 7);
    for (long y = first_y; y <= last_y; ++y) {
      const std::uint8_t* row = painter.glyph + (y - y0) * table.row_bytes;
      const unsigned bits = table.row_bytes == 2 ? (row[0] << 8 | row[1]) : row[0] << 8;
      std::uint8_t* out = pixels + y * pc::EGA_WIDTH;
      for (long x = first_x; x <= last_x; ++x) out[x] = (bits & (0x8000u >> (x - x0))) ? fg : bg;
    }
  }
  pc::ega_touch(static_cast<int>(first_x), static_cast<int>(first_y), static_cast<int>(last_x),
                static_cast<int>(last_y));
}

// A run of cells on one text row, all showing `code`, as draw_cell paints
// each: the cells wholly on the screen a glyph row at a time across the
// whole run, any others one by one.
void paint_cells(const std::uint8_t* font, const GlyphTable& table, long first_cell, long last_cell, long top_cell,
                 int back, int fore, std::uint8_t code) {
  const long w = table.width;
  const long whole_first = std::max(first_cell, 0L), whole_last = std::min(last_cell, (pc::EGA_WIDTH - w) / w);
  const long y0 = table.height * top_cell;
  const long first_y = std::max(0L, y0), last_y = std::min<long>(pc::EGA_HEIGHT - 1, y0 + table.height - 1);
  if (whole_first <= whole_last && first_y <= last_y) {
    const CellPainter painter(font, table, back, fore, code);
    std::uint8_t* pixels = pc::ega_pixels();
    for (long y = first_y; y <= last_y; ++y) {
      const CellRow r = painter.row(y - y0);
      std::uint8_t* out = pixels + y * pc::EGA_WIDTH + w * whole_first;
      // A glyph row of one colour (a space's) is one run across all the cells.
      if (r.left == (r.left & 0xFF) * 0x0101010101010101ULL && (table.row_bytes == 1 || r.right == r.left)) {
        std::memset(out, static_cast<int>(r.left & 0xFF), static_cast<std::size_t>(w * (whole_last - whole_first + 1)));
        continue;
      }
      for (long cell = whole_first; cell <= whole_last; ++cell, out += w) painter.store(out, r);
    }
    pc::ega_touch(static_cast<int>(w * whole_first), static_cast<int>(first_y),
                  static_cast<int>(w * (whole_last + 1) - 1), static_cast<int>(last_y));
  }
  for (long cell = std::max(first_cell, whole_last + 1); cell <= last_cell && w * cell < pc::EGA_WIDTH; ++cell)
    draw_cell(font, table, static_cast<int>(cell), static_cast<int>(top_cell), back, fore, code);
}

const GlyphTable& glyph_table(int size) {
  switch (size) {
    case 0: return GLYPHS_8X8;
    case 1: return GLYPHS_7X8;
    case 2: return GLYPHS_8X14;
    case 3: return GLYPHS_7X14;
    default: return GLYPHS_16X14;
  }
}

bool same_length(const char* args, std::size_t length) { return std::strlen(args) == length; }

std::int16_t number_at(const char* p, std::int16_t width) {
  return static_cast<std::int16_t>(RIPEMULATORCLASS::MEGANUM(p, width));
}

}  // namespace

std::int16_t RIPEMULATORCLASS::TEXTCHARWIDTH() {
  switch (TEXTSIZE) {
    case 0:
    case 2:
      return 8;
    case 1:
    case 3:
      return 7;
    default:
      return 16;
  }
}

std::int16_t RIPEMULATORCLASS::TEXTCHARHEIGHT() { return (TEXTSIZE == 0 || TEXTSIZE == 1) ? 8 : 14; }

void RIPEMULATORCLASS::SETTEXTWINDOW(std::int16_t left, std::int16_t top, std::int16_t right,
                                     std::int16_t bottom, std::int16_t wrap, std::int16_t size) {
  TEXTLEFT = left;
  TEXTTOP = top;
  TEXTRIGHT = right;
  TEXTBOTTOM = bottom;
  TEXTWRAP = wrap;
  TEXTSIZE = size;
  TEXTCOLUMNS = static_cast<std::int16_t>(right - left + 1);
  TEXTROWS = static_cast<std::int16_t>(bottom - top + 1);
  TEXTCOLUMN = TEXTROW = 0;
  TEXTBACK = 0;
  TEXTFORE = 7;
  set_text_window_viewport();
}

void RIPEMULATORCLASS::SETGRAPHICSWINDOW(std::int16_t left, std::int16_t top, std::int16_t right,
                                         std::int16_t bottom) {
  GRAPHLEFT = left;
  GRAPHTOP = top;
  GRAPHRIGHT = right;
  GRAPHBOTTOM = bottom;
  PENX = PENY = 0;
}

void RIPEMULATORCLASS::set_text_window_viewport() {
  const int w = TEXTCHARWIDTH(), h = TEXTCHARHEIGHT();
  setviewport(w * TEXTLEFT, h * TEXTTOP, w * (TEXTRIGHT + 1) - 1, h * (TEXTBOTTOM + 1) - 1, 1);
}

void RIPEMULATORCLASS::set_graphics_window_viewport() {
  setviewport(GRAPHLEFT, GRAPHTOP, GRAPHRIGHT, GRAPHBOTTOM, 1);
}

void RIPEMULATORCLASS::DISPLAYTEXTCHAR(std::int16_t column, std::int16_t row, std::uint8_t code) {
  if (TEXTWRAP == 0 && (column >= TEXTCOLUMNS || row >= TEXTROWS)) return;
  switch (TEXTSIZE) {
    case 0:
      DISPLAY8BY8CHAR(column, row, TEXTBACK, TEXTFORE, code);
      break;
    case 1:
      DISPLAY7BY8CHAR(column, row, TEXTBACK, TEXTFORE, code);
      break;
    case 2:
      DISPLAY8BY14CHAR(column, row, TEXTBACK, TEXTFORE, code);
      break;
    case 3:
      DISPLAY7BY14CHAR(column, row, TEXTBACK, TEXTFORE, code);
      break;
    default:
      DISPLAY16BY14CHAR(column, row, TEXTBACK, TEXTFORE, code);
      break;
  }
}

void RIPEMULATORCLASS::DISPLAY8BY8CHAR(std::int16_t column, std::int16_t row, std::int16_t back,
                                       std::int16_t fore, std::uint8_t code) {
  draw_cell(FONTDATA, GLYPHS_8X8, TEXTLEFT + column, TEXTTOP + row, back, fore, code);
}

void RIPEMULATORCLASS::DISPLAY7BY8CHAR(std::int16_t column, std::int16_t row, std::int16_t back,
                                       std::int16_t fore, std::uint8_t code) {
  draw_cell(FONTDATA, GLYPHS_7X8, TEXTLEFT + column, TEXTTOP + row, back, fore, code);
}

void RIPEMULATORCLASS::DISPLAY8BY14CHAR(std::int16_t column, std::int16_t row, std::int16_t back,
                                        std::int16_t fore, std::uint8_t code) {
  draw_cell(FONTDATA, GLYPHS_8X14, TEXTLEFT + column, TEXTTOP + row, back, fore, code);
}

void RIPEMULATORCLASS::DISPLAY7BY14CHAR(std::int16_t column, std::int16_t row, std::int16_t back,
                                        std::int16_t fore, std::uint8_t code) {
  draw_cell(FONTDATA, GLYPHS_7X14, TEXTLEFT + column, TEXTTOP + row, back, fore, code);
}

void RIPEMULATORCLASS::DISPLAY16BY14CHAR(std::int16_t column, std::int16_t row, std::int16_t back,
                                         std::int16_t fore, std::uint8_t code) {
  draw_cell(FONTDATA, GLYPHS_16X14, TEXTLEFT + column, TEXTTOP + row, back, fore, code);
}

void RIPEMULATORCLASS::fill_cells_with_spaces(int first_row, int last_row, int first_column,
                                              int last_column) {
  // Windows may reach far past the screen; only the cells on it are visited.
  const int w = TEXTCHARWIDTH(), h = TEXTCHARHEIGHT();
  first_column = std::max(first_column, -TEXTLEFT - 1);
  last_column = std::min(last_column, (pc::EGA_WIDTH - 1) / w - TEXTLEFT);
  first_row = std::max(first_row, -TEXTTOP - 1);
  last_row = std::min(last_row, (pc::EGA_HEIGHT - 1) / h - TEXTTOP);
  // As DISPLAYTEXTCHAR would draw each cell, a row of cells at a time.
  if (TEXTWRAP == 0) {
    last_column = std::min(last_column, TEXTCOLUMNS - 1);
    last_row = std::min(last_row, TEXTROWS - 1);
  }
  if (first_column > last_column) return;
  for (int row = first_row; row <= last_row; ++row)
    paint_cells(FONTDATA, glyph_table(TEXTSIZE), TEXTLEFT + first_column, TEXTLEFT + last_column, TEXTTOP + row,
                TEXTBACK, TEXTFORE, ' ');
}

void RIPEMULATORCLASS::SCROLLTEXTWINDOW() {
  const int w = TEXTCHARWIDTH(), h = TEXTCHARHEIGHT();
  const int left = std::max(0, w * TEXTLEFT);
  const int right = std::min(pc::EGA_WIDTH - 1, w * (TEXTRIGHT + 1) - 1);
  const int top = h * TEXTTOP;
  const int moved_rows = (TEXTROWS - 1) * h;
  // Rows top .. top + moved_rows - 1 take the rows h below them, as far as
  // both are on the screen.
  if (left <= right && moved_rows > 0) pc::ega_scroll_up(left, top, right, top + moved_rows - 1, h);
  fill_cells_with_spaces(TEXTROWS - 1, TEXTROWS - 1, 0, TEXTCOLUMNS - 1);
}

void RIPEMULATORCLASS::TEXTWINDOWCURSORMOVE(std::int16_t column, std::int16_t row) {
  CURSOROFF();
  TEXTCOLUMN = column;
  TEXTROW = row;
  CURSORON();
}

namespace {

// The screen row of pixels under the cursor, in screen coordinates.
struct CursorSpan {
  int left, right, y;
};

CursorSpan cursor_span(int w, int h, int column, int row) {
  viewporttype view;
  getviewsettings(&view);
  const int x = view.left + w * column, y = view.top + h * (row + 1) - 1;
  return {x, x + w - 1, y};
}

}  // namespace

// The pixels under the cursor are kept as they are, one byte each: taking
// them as an image and putting it back would give the same pixels, with the
// same reach (what lies off the screen reads as 0, and nothing is put back
// unless the whole row is on the screen).
void RIPEMULATORCLASS::CURSORON() {
  if (CURSORSHOWN != 0) return;
  const int w = TEXTCHARWIDTH(), h = TEXTCHARHEIGHT();
  const CursorSpan span = cursor_span(w, h, TEXTCOLUMN, TEXTROW);
  const bool row_on_screen = span.y >= 0 && span.y < pc::EGA_HEIGHT;
  if (row_on_screen && span.left >= 0 && span.right < pc::EGA_WIDTH) {
    const std::uint8_t* under = pc::ega_pixels() + static_cast<long>(span.y) * pc::EGA_WIDTH + span.left;
    for (int i = 0; i < w; ++i) CURSORSAVE[i] = under[i] & 15;
  } else {
    const std::uint8_t* pixels = pc::ega_pixels() + (row_on_screen ? static_cast<long>(span.y) * pc::EGA_WIDTH : 0);
    for (int i = 0; i < w; ++i) {
      const int x = span.left + i;
      CURSORSAVE[i] = row_on_screen && x >= 0 && x < pc::EGA_WIDTH ? pixels[x] & 15 : 0;
    }
  }
  const int x = w * TEXTCOLUMN, y = h * (TEXTROW + 1) - 1;
  setcolor(15);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  line(x, y, x + w - 1, y);
  setcolor(CURCOLOR);
  setlinestyle(CURLINESTYLE, CURUSERPATTERN, CURTHICKNESS);
  CURSORSHOWN = 1;
}

void RIPEMULATORCLASS::CURSOROFF() {
  if (CURSORSHOWN != 1) return;
  CURSORSHOWN = 0;
  const int w = TEXTCHARWIDTH(), h = TEXTCHARHEIGHT();
  const CursorSpan span = cursor_span(w, h, TEXTCOLUMN, TEXTROW);
  if (span.left < 0 || span.right >= pc::EGA_WIDTH || span.y < 0 || span.y >= pc::EGA_HEIGHT) return;
  std::memcpy(pc::ega_pixels() + static_cast<long>(span.y) * pc::EGA_WIDTH + span.left, CURSORSAVE,
              static_cast<std::size_t>(w));
  pc::ega_touch(span.left, span.y, span.right, span.y);
}

// The glyph about to be drawn at the cursor repaints every pixel of its
// cell that is on the screen, the cursor's row among them, when the text
// window's viewport is in place: putting the saved pixels back first would
// change nothing anyone can see.
void RIPEMULATORCLASS::cursor_off_for_glyph() {
  if (CURSORSHOWN != 1) return;
  const bool drawn = TEXTWRAP != 0 || (TEXTCOLUMN < TEXTCOLUMNS && TEXTROW < TEXTROWS);
  viewporttype view;
  getviewsettings(&view);
  const int w = TEXTCHARWIDTH(), h = TEXTCHARHEIGHT();
  if (drawn && view.left == w * TEXTLEFT && view.top == h * TEXTTOP)
    CURSORSHOWN = 0;
  else
    CURSOROFF();
}

// ---- commands ---------------------------------------------------------------

void RIPEMULATORCLASS::RIP_TEXT_WINDOW(const char* args) {
  if (!same_length(args, 10)) return;
  const std::int16_t left = number_at(args, 2), top = number_at(args + 2, 2);
  const std::int16_t right = number_at(args + 4, 2), bottom = number_at(args + 6, 2);
  const std::int16_t wrap = number_at(args + 8, 1), size = number_at(args + 9, 1);
  const bool same_window = left == TEXTLEFT && top == TEXTTOP && right == TEXTRIGHT &&
                           bottom == TEXTBOTTOM && size == TEXTSIZE;
  TEXTLEFT = left;
  TEXTTOP = top;
  TEXTRIGHT = right;
  TEXTBOTTOM = bottom;
  TEXTWRAP = wrap;
  TEXTSIZE = size;
  TEXTCOLUMNS = static_cast<std::int16_t>(right - left + 1);
  TEXTROWS = static_cast<std::int16_t>(bottom - top + 1);
  if (!same_window) TEXTCOLUMN = TEXTROW = 0;
}

void RIPEMULATORCLASS::RIP_RESET_WINDOWS() {
  setallpalette(&SAVEDPALETTE);
  SETTEXTWINDOW(0, 0, 79, 42, 1, 0);
  SETGRAPHICSWINDOW(0, 0, 639, 349);
  set_graphics_window_viewport();
  moveto(PENX, PENY);
  clearviewport();

  set_default_drawing_state();
  setbkcolor(CURBKCOLOR);
  setcolor(CURCOLOR);
  settextstyle(CURFONT, CURDIRECTION, CURCHARSIZE);
  setlinestyle(CURLINESTYLE, CURUSERPATTERN, CURTHICKNESS);
  setfillstyle(CURFILLSTYLE, CURFILLCOLOR);
  static const char solid[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  setfillpattern(solid, CURFILLCOLOR);

  dos_free(CLIPBOARD);
  CLIPBOARD = nullptr;
  CLIPBOARDSIZE = 0;
  KILLMOUSEREGIONS();
}

void RIPEMULATORCLASS::RIP_ERASE_EOL() {
  RIPACTIVE = 0;
  NONANSIPARSING = 0;
  PENX = static_cast<std::int16_t>(getx());
  PENY = static_cast<std::int16_t>(gety());
  set_text_window_viewport();
  COMMANDLENGTH = 0;
  PUTC(27);
  PUTC('[');
  PUTC('K');
  ESCAPED = 0;
  NONANSIPARSING = 0;
  RIPACTIVE = 1;
  set_graphics_window_viewport();
  moveto(PENX, PENY);
}

void RIPEMULATORCLASS::RIP_HOME() { TEXTCOLUMN = TEXTROW = 0; }

void RIPEMULATORCLASS::RIP_GOTOXY(const char* args) {
  if (!same_length(args, 4)) return;
  TEXTCOLUMN = number_at(args, 2);
  TEXTROW = number_at(args + 2, 2);
}

void RIPEMULATORCLASS::RIP_ERASE_WINDOW() {
  PENX = static_cast<std::int16_t>(getx());
  PENY = static_cast<std::int16_t>(gety());
  set_text_window_viewport();
  clearviewport();
  TEXTCOLUMN = TEXTROW = 0;
  set_graphics_window_viewport();
  moveto(PENX, PENY);
}
