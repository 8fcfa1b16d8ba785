// RIP drawing and graphics-state commands: each an exact mapping onto the
// graphics library, arguments as fixed-width MegaNums; and the Bezier curve.
#include <algorithm>
#include <cstring>

#include "emulation/rip/rip_emulator.h"
#include "platform/dos.h"

namespace {

bool same_length(const char* args, std::size_t length) { return std::strlen(args) == length; }

// Field `index` of two-digit numbers, as the 16-bit value commands keep.
std::int16_t field(const char* args, int index) {
  return static_cast<std::int16_t>(RIPEMULATORCLASS::MEGANUM(args + 2 * index, 2));
}

}  // namespace

void BEZIER(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t x3,
            std::int16_t y3, std::int16_t x4, std::int16_t y4, std::int16_t count) {
  if (count <= 0) return;
  const std::int64_t n = std::min<std::int16_t>(count, 128);
  // The coefficients are 16-bit values, as the curve's definition has them.
  const auto c16 = [](int v) { return static_cast<std::int16_t>(v); };
  const std::int64_t cx = c16(3 * (x2 - x1)), bx = c16(3 * (x1 + x3 - 2 * x2)),
                     ax = c16(x4 - x1 + 3 * (x2 - x3));
  const std::int64_t cy = c16(3 * (y2 - y1)), by = c16(3 * (y1 + y3 - 2 * y2)),
                     ay = c16(y4 - y1 + 3 * (y2 - y3));
  // One polyline through the points is the segments lineto would draw from
  // (x1, y1), and in exclusive-or mode it inverts each vertex once.
  int points[2 * 129];
  points[0] = x1;
  points[1] = y1;
  const std::int64_t n3 = n * n * n;
  for (std::int64_t i = 1; i < n; ++i) {
    points[2 * i] = static_cast<int>((((x1 * n + cx * i) * n + bx * i * i) * n + ax * i * i * i) / n3);
    points[2 * i + 1] = static_cast<int>((((y1 * n + cy * i) * n + by * i * i) * n + ay * i * i * i) / n3);
  }
  points[2 * n] = x4;
  points[2 * n + 1] = y4;
  drawpoly(static_cast<int>(n) + 1, points);
  moveto(x4, y4);
}

namespace {

// The commands drawn with lines follow the write mode; everything else the
// emulator draws (outlines of filled figures, the cursor, buttons) replaces
// pixels, so the library is left in copy mode between them.
template <class Draw>
void in_write_mode(std::int16_t mode, Draw draw) {
  setwritemode(mode == 1 ? XOR_PUT : COPY_PUT);
  draw();
  setwritemode(COPY_PUT);
}

}  // namespace

// ---- state ------------------------------------------------------------------

void RIPEMULATORCLASS::RIP_COLOR(const char* args) {
  if (!same_length(args, 2)) return;
  CURCOLOR = field(args, 0);
  setcolor(CURCOLOR);
}

void RIPEMULATORCLASS::RIP_WRITE_MODE(const char* args) {
  if (!same_length(args, 2)) return;
  CURWRITEMODE = field(args, 0);
}

void RIPEMULATORCLASS::RIP_LINE_STYLE(const char* args) {
  if (!same_length(args, 8)) return;
  CURLINESTYLE = field(args, 0);
  CURUSERPATTERN = static_cast<std::uint16_t>(MEGANUM(args + 2, 4));
  CURTHICKNESS = field(args, 3);
  setlinestyle(CURLINESTYLE, CURUSERPATTERN, CURTHICKNESS);
}

void RIPEMULATORCLASS::RIP_FILL_STYLE(const char* args) {
  if (!same_length(args, 4)) return;
  CURFILLSTYLE = field(args, 0);
  CURFILLCOLOR = field(args, 1);
  setfillstyle(CURFILLSTYLE, CURFILLCOLOR);
}

void RIPEMULATORCLASS::RIP_FILL_PATTERN(const char* args) {
  if (!same_length(args, 18)) return;
  char rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = static_cast<char>(field(args, i) & 0xFF);
  setfillpattern(rows, field(args, 8));
}

void RIPEMULATORCLASS::RIP_FONT_STYLE(const char* args) {
  if (!same_length(args, 8)) return;
  CURFONT = field(args, 0);
  CURDIRECTION = field(args, 1);
  CURCHARSIZE = field(args, 2);
  settextstyle(CURFONT, CURDIRECTION, CURCHARSIZE);
}

void RIPEMULATORCLASS::RIP_SET_PALETTE(const char* args) {
  if (!same_length(args, 32)) return;
  palettetype palette;
  palette.size = 16;
  for (int i = 0; i < 16; ++i) palette.colors[i] = static_cast<signed char>(field(args, i) & 0xFF);
  setallpalette(&palette);
}

void RIPEMULATORCLASS::RIP_ONE_PALETTE(const char* args) {
  if (!same_length(args, 4)) return;
  setpalette(field(args, 0), field(args, 1));
}

void RIPEMULATORCLASS::RIP_MOVE(const char* args) {
  if (!same_length(args, 4)) return;
  moveto(field(args, 0), field(args, 1));
}

void RIPEMULATORCLASS::RIP_VIEWPORT(const char* args) {
  if (!same_length(args, 8)) return;
  GRAPHLEFT = field(args, 0);
  GRAPHTOP = field(args, 1);
  GRAPHRIGHT = field(args, 2);
  GRAPHBOTTOM = field(args, 3);
  PENX = PENY = 0;
  setviewport(GRAPHLEFT, GRAPHTOP, GRAPHRIGHT, GRAPHBOTTOM, 1);
  moveto(0, 0);
}

void RIPEMULATORCLASS::RIP_ERASE_VIEW() {
  clearviewport();
  PENX = static_cast<std::int16_t>(getx());
  PENY = static_cast<std::int16_t>(gety());
}

// ---- figures ----------------------------------------------------------------

void RIPEMULATORCLASS::RIP_LINE(const char* args) {
  if (!same_length(args, 8)) return;
  in_write_mode(CURWRITEMODE, [&] { line(field(args, 0), field(args, 1), field(args, 2), field(args, 3)); });
}

void RIPEMULATORCLASS::RIP_RECTANGLE(const char* args) {
  if (!same_length(args, 8)) return;
  in_write_mode(CURWRITEMODE, [&] { rectangle(field(args, 0), field(args, 1), field(args, 2), field(args, 3)); });
}

void RIPEMULATORCLASS::RIP_BAR(const char* args) {
  if (!same_length(args, 8)) return;
  bar(field(args, 0), field(args, 1), field(args, 2), field(args, 3));
}

void RIPEMULATORCLASS::RIP_CIRCLE(const char* args) {
  if (!same_length(args, 6)) return;
  circle(field(args, 0), field(args, 1), field(args, 2));
}

void RIPEMULATORCLASS::RIP_ARC(const char* args) {
  if (!same_length(args, 10)) return;
  arc(field(args, 0), field(args, 1), field(args, 2), field(args, 3), field(args, 4));
}

void RIPEMULATORCLASS::RIP_PIE_SLICE(const char* args) {
  if (!same_length(args, 10)) return;
  pieslice(field(args, 0), field(args, 1), field(args, 2), field(args, 3), field(args, 4));
}

void RIPEMULATORCLASS::RIP_OVAL_ARC(const char* args) {
  if (!same_length(args, 12)) return;
  ellipse(field(args, 0), field(args, 1), field(args, 2), field(args, 3), field(args, 4), field(args, 5));
}

void RIPEMULATORCLASS::RIP_OVAL(const char* args) { RIP_OVAL_ARC(args); }

void RIPEMULATORCLASS::RIP_OVAL_PIE_SLICE(const char* args) {
  if (!same_length(args, 12)) return;
  sector(field(args, 0), field(args, 1), field(args, 2), field(args, 3), field(args, 4), field(args, 5));
}

void RIPEMULATORCLASS::RIP_FILLED_OVAL(const char* args) {
  if (!same_length(args, 8)) return;
  fillellipse(field(args, 0), field(args, 1), field(args, 2), field(args, 3));
}

void RIPEMULATORCLASS::RIP_PIXEL(const char* args) {
  if (!same_length(args, 4)) return;
  putpixel(field(args, 0), field(args, 1), getcolor());
}

void RIPEMULATORCLASS::RIP_FILL(const char* args) {
  if (!same_length(args, 6)) return;
  floodfill(field(args, 0), field(args, 1), field(args, 2));
}

void RIPEMULATORCLASS::RIP_TEXT(const char* args) {
  if (*args) outtext(args);
}

void RIPEMULATORCLASS::RIP_TEXT_XY(const char* args) {
  if (std::strlen(args) < 4) return;
  outtextxy(field(args, 0), field(args, 1), args + 4);
}

void RIPEMULATORCLASS::RIP_BEZIER(const char* args) {
  if (!same_length(args, 18)) return;
  in_write_mode(CURWRITEMODE, [&] {
    BEZIER(field(args, 0), field(args, 1), field(args, 2), field(args, 3), field(args, 4), field(args, 5),
           field(args, 6), field(args, 7), field(args, 8));
  });
}

namespace {

// The points of a polygon command, plus room for one more; null when the
// count is not positive, asks for more points than the text holds, or the
// heap is spent. A count beyond the text is a malformed command, as a wrong
// length is for the other commands.
int* polygon_points(const char* args, int& count) {
  const std::size_t length = std::strlen(args);
  if (length < 2) return nullptr;
  count = static_cast<std::int16_t>(RIPEMULATORCLASS::MEGANUM(args, 2));
  if (count <= 0 || static_cast<std::size_t>(count) > (length - 2) / 4) return nullptr;
  auto* points = static_cast<int*>(dos_malloc(sizeof(int) * 2 * (static_cast<std::size_t>(count) + 1)));
  if (!points) return nullptr;
  for (int k = 0; k < count; ++k) {
    points[2 * k] = field(args, 1 + 2 * k);
    points[2 * k + 1] = field(args, 2 + 2 * k);
  }
  return points;
}

}  // namespace

void RIPEMULATORCLASS::RIP_POLYGON(const char* args) {
  int count = 0;
  int* points = polygon_points(args, count);
  if (!points) return;
  points[2 * count] = points[0];
  points[2 * count + 1] = points[1];
  in_write_mode(CURWRITEMODE, [&] { drawpoly(count + 1, points); });
  dos_free(points);
}

void RIPEMULATORCLASS::RIP_FILL_POLYGON(const char* args) {
  int count = 0;
  int* points = polygon_points(args, count);
  if (!points) return;
  fillpoly(count, points);
  dos_free(points);
}
