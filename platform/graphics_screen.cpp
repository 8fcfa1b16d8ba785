// The EGA screen itself, the start and stop of graphics mode, the viewport,
// colours and palette.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/graphics.h"
#include "platform/graphics_state.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

const std::uint8_t EGA_DEFAULT_PALETTE[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                              56, 57, 58, 59, 60, 61, 62, 63};

std::uint32_t ega_rgb(std::uint8_t value) {
  // Primary bits give 2/3 of a channel, secondary bits 1/3.
  auto channel = [value](int primary, int secondary) -> std::uint32_t {
    return ((value >> primary) & 1) * 0xAA + ((value >> secondary) & 1) * 0x55;
  };
  return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3);
}

namespace {
bool graphics_available = true;
}

void set_graphics_available(bool available) { graphics_available = available; }

EgaScreen ega_screen() {
  const gfx::State& s = gfx::state();
  return {&s.pixels[0][0], s.palette, s.serial};
}

std::uint8_t* ega_pixels() { return &gfx::state().pixels[0][0]; }

void ega_touch(int left, int top, int right, int bottom) { gfx::touch(left, top, right, bottom); }

EgaRect ega_take_changed() {
  gfx::State& s = gfx::state();
  EgaRect r = s.changed;
  s.changed = EgaRect{};
  return r;
}

namespace gfx {

constinit State the_state;

namespace {

void touch_all() { touch(0, 0, EGA_WIDTH - 1, EGA_HEIGHT - 1); }

int current_bios_mode() {
  REGS r{};
  r.h.ah = 0x0F;
  int86(0x10, &r, &r);
  return r.h.al;
}

void set_bios_mode(int mode) {
  REGS r{};
  r.h.ah = 0x00;
  r.h.al = static_cast<std::uint8_t>(mode);
  int86(0x10, &r, &r);
}

bool failure_requested() { return machine().wiring.graphics_fail; }

}  // namespace
}  // namespace gfx
}  // namespace pc

using pc::gfx::state;

void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/) {
  pc::gfx::State& s = state();
  int driver = graphdriver ? *graphdriver : DETECT;
  int mode = graphmode ? *graphmode : EGAHI;
  if (!pc::graphics_available || pc::gfx::failure_requested()) {
    s.result = grNotDetected;
    if (graphdriver) *graphdriver = grNotDetected;
    return;
  }
  if (driver == DETECT) {
    driver = EGA;
    mode = EGAHI;
  }
  if ((driver != EGA || mode != EGAHI) && (driver != VGA || mode != VGAMED)) {
    s.result = grInvalidMode;
    if (graphdriver) *graphdriver = grInvalidMode;
    return;
  }
  if (graphdriver) *graphdriver = driver;
  if (graphmode) *graphmode = mode;
  // A second initgraph keeps the text mode to return to; the BIOS mode, not
  // our own flag, tells whether graphics are still shown (a machine reset or
  // another mode set ends them).
  int current = pc::gfx::current_bios_mode();
  if (current != 0x10) s.mode_before = current;
  pc::gfx::set_bios_mode(0x10);
  s.active = true;
  std::memcpy(s.palette, pc::EGA_DEFAULT_PALETTE, 16);
  graphdefaults();
  cleardevice();
  s.result = grOk;
}

void closegraph() {
  pc::gfx::State& s = state();
  if (!s.active || pc::gfx::current_bios_mode() != 0x10) return;
  s.active = false;
  pc::gfx::set_bios_mode(s.mode_before);
}

int graphresult() {
  int r = state().result;
  state().result = grOk;
  return r;
}

void graphdefaults() {
  pc::gfx::State& s = state();
  s.view = {0, 0, pc::EGA_WIDTH - 1, pc::EGA_HEIGHT - 1, 1};
  s.cp_x = s.cp_y = 0;
  std::memcpy(s.palette, pc::EGA_DEFAULT_PALETTE, 16);
  pc::gfx::touch_all();
  s.color = getmaxcolor();
  s.bkcolor = 0;
  setlinestyle(SOLID_LINE, 0xFFFF, NORM_WIDTH);
  setwritemode(COPY_PUT);
  static const char solid[8] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
  setfillpattern(solid, getmaxcolor());
  setfillstyle(SOLID_FILL, getmaxcolor());
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(LEFT_TEXT, TOP_TEXT);
}

int getmaxx() { return pc::EGA_WIDTH - 1; }
int getmaxy() { return pc::EGA_HEIGHT - 1; }
int getmaxcolor() { return MAXCOLORS; }

void getaspectratio(int* xasp, int* yasp) {
  if (xasp) *xasp = 7750;
  if (yasp) *yasp = 10000;
}

void setviewport(int left, int top, int right, int bottom, int clip) {
  pc::gfx::State& s = state();
  if (left < 0 || top < 0 || right >= pc::EGA_WIDTH || bottom >= pc::EGA_HEIGHT || right < left ||
      bottom < top) {
    s.result = grError;
    return;
  }
  s.view = {left, top, right, bottom, clip};
  s.cp_x = s.cp_y = 0;
}

void getviewsettings(viewporttype* viewport) {
  if (viewport) *viewport = state().view;
}

void clearviewport() {
  pc::gfx::State& s = state();
  const viewporttype& v = s.view;
  for (int y = v.top; y <= v.bottom; ++y)
    std::memset(&s.pixels[y][v.left], s.bkcolor, static_cast<std::size_t>(v.right - v.left + 1));
  pc::gfx::touch(v.left, v.top, v.right, v.bottom);
  s.cp_x = s.cp_y = 0;
}

void cleardevice() {
  pc::gfx::State& s = state();
  std::memset(&s.pixels[0][0], s.bkcolor, static_cast<std::size_t>(pc::EGA_WIDTH) * pc::EGA_HEIGHT);
  pc::gfx::touch_all();
  s.cp_x = s.cp_y = 0;
}

void moveto(int x, int y) {
  state().cp_x = x;
  state().cp_y = y;
}
void moverel(int dx, int dy) { moveto(state().cp_x + dx, state().cp_y + dy); }
int getx() { return state().cp_x; }
int gety() { return state().cp_y; }

void putpixel(int x, int y, int color) {
  const viewporttype& v = state().view;
  int sx = v.left + x, sy = v.top + y;
  pc::gfx::plot_screen(pc::gfx::clip_rect(), sx, sy, static_cast<std::uint8_t>(color & 15));
  pc::gfx::touch(sx, sy, sx, sy);
}

unsigned getpixel(int x, int y) {
  const viewporttype& v = state().view;
  int sx = v.left + x, sy = v.top + y;
  if (sx < 0 || sy < 0 || sx >= pc::EGA_WIDTH || sy >= pc::EGA_HEIGHT) return 0;
  return state().pixels[sy][sx];
}

void setcolor(int color) { state().color = color & 15; }
int getcolor() { return state().color; }
void setbkcolor(int color) { state().bkcolor = color & 15; }
int getbkcolor() { return state().bkcolor; }

void getpalette(palettetype* palette) {
  if (!palette) return;
  palette->size = 16;
  for (int i = 0; i < 16; ++i) palette->colors[i] = static_cast<signed char>(state().palette[i]);
}

void getdefaultpalette(palettetype* palette) {
  if (!palette) return;
  palette->size = 16;
  for (int i = 0; i < 16; ++i) palette->colors[i] = static_cast<signed char>(pc::EGA_DEFAULT_PALETTE[i]);
}

void setallpalette(const palettetype* palette) {
  if (!palette) return;
  int n = std::min<int>(palette->size, 16);
  for (int i = 0; i < n; ++i) {
    if (palette->colors[i] == -1) continue;
    state().palette[i] = static_cast<std::uint8_t>(palette->colors[i] & 63);
  }
  pc::gfx::touch_all();
}

void setpalette(int colornum, int color) {
  if (colornum < 0 || colornum > MAXCOLORS) {
    state().result = grError;
    return;
  }
  state().palette[colornum] = static_cast<std::uint8_t>(color & 63);
  pc::gfx::touch_all();
}
