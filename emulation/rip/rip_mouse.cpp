// Mouse fields and local mouse input: the field table ("1M", "1K"), the mouse
// driver on interrupt 0x33, the hit test, activation with its feedback, hot
// keys of buttons and the click queue that KZGETCH drains.
#include <cstring>

#include "emulation/rip/rip_emulator.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace {

constexpr int HOSTCOMMAND_OFFSET = 17;  // "1M" arguments before the host command
constexpr std::int16_t ICON_BUTTON = 0x0080;
constexpr std::int16_t DEFAULT_BUTTON = 0x0002;
constexpr std::int16_t ANY_KEY = 255;

std::uint16_t mouse_driver(std::uint16_t function, REGS& r) {
  r.x.ax = function;
  int86(0x33, &r, &r);
  return r.x.ax;
}

int folded_low_byte(int key) {
  int c = key & 0xFF;
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return c;
}

}  // namespace

void RIPEMULATORCLASS::RIP_MOUSE(const char* args) {
  if (std::strlen(args) < static_cast<std::size_t>(HOSTCOMMAND_OFFSET) ||
      MOUSEFIELDCOUNT >= MOUSE_FIELD_CAPACITY)
    return;
  const char* command = args + HOSTCOMMAND_OFFSET;
  auto* copy = static_cast<char*>(dos_malloc(std::strlen(command) + 1));
  if (!copy) return;
  std::strcpy(copy, command);
  MOUSEREGION& field = MOUSEFIELDS[MOUSEFIELDCOUNT];
  field.BUTTON = nullptr;
  field.X0 = static_cast<std::int16_t>(MEGANUM(args + 2, 2));
  field.Y0 = static_cast<std::int16_t>(MEGANUM(args + 4, 2));
  field.X1 = static_cast<std::int16_t>(MEGANUM(args + 6, 2));
  field.Y1 = static_cast<std::int16_t>(MEGANUM(args + 8, 2));
  field.INVERT = static_cast<std::int16_t>(MEGANUM(args + 10, 1));
  field.RESETSCREEN = static_cast<std::int16_t>(MEGANUM(args + 11, 1));
  field.HOSTCOMMAND = copy;
  ++MOUSEFIELDCOUNT;
}

void RIPEMULATORCLASS::RIP_KILL_MOUSE_FIELDS() { KILLMOUSEREGIONS(); }

void RIPEMULATORCLASS::KILLMOUSEREGIONS() {
  if (MOUSEFIELDS) {
    for (int i = 0; i < MOUSEFIELDCOUNT; ++i) {
      dos_free(MOUSEFIELDS[i].BUTTON);
      dos_free(MOUSEFIELDS[i].HOSTCOMMAND);
      MOUSEFIELDS[i].BUTTON = nullptr;
      MOUSEFIELDS[i].HOSTCOMMAND = nullptr;
    }
  }
  MOUSEFIELDCOUNT = 0;
  MBIN = MBOUT = MBBUFFER;
}

void RIPEMULATORCLASS::MOUSERESET() {
  REGS r{};
  MOUSEPRESENT = mouse_driver(0, r) != 0 ? 1 : 0;
}

void RIPEMULATORCLASS::MOUSEON() {
  REGS r{};
  if (MOUSEPRESENT) mouse_driver(1, r);
}

void RIPEMULATORCLASS::MOUSEOFF() {
  REGS r{};
  if (MOUSEPRESENT) mouse_driver(2, r);
}

void RIPEMULATORCLASS::MOUSEREAD() {
  MOUSEX = MOUSEY = 0;
  LEFTBUTTON = RIGHTBUTTON = MIDDLEBUTTON = 0;
  if (!MOUSEPRESENT) return;
  REGS r{};
  mouse_driver(3, r);
  LEFTBUTTON = r.x.bx & 1;
  RIGHTBUTTON = (r.x.bx >> 1) & 1;
  MIDDLEBUTTON = (r.x.bx >> 2) & 1;
  MOUSEX = static_cast<std::int16_t>(r.x.cx);
  MOUSEY = static_cast<std::int16_t>(r.x.dx);
}

void RIPEMULATORCLASS::CHECKFORMOUSEHIT() {
  if (MOUSEFIELDCOUNT == 0) return;
  MOUSEREAD();
  if (!LEFTBUTTON) return;
  for (int i = 0; i < MOUSEFIELDCOUNT; ++i) {
    const MOUSEREGION& f = MOUSEFIELDS[i];
    if (f.X0 <= MOUSEX && MOUSEX <= f.X1 && f.Y0 <= MOUSEY && MOUSEY <= f.Y1) {
      DOMOUSEHIT(static_cast<std::int16_t>(i));
      return;
    }
  }
}

std::int16_t RIPEMULATORCLASS::CHECKFORKEYBOARDHIT(std::int16_t key) {
  for (int i = 0; i < MOUSEFIELDCOUNT; ++i) {
    const MOUSESTRUCT* b = MOUSEFIELDS[i].BUTTON;
    if (!b) continue;
    if (b->HOTKEY == ANY_KEY || ((b->STATE & DEFAULT_BUTTON) && key == 13) ||
        folded_low_byte(b->HOTKEY) == folded_low_byte(key)) {
      DOMOUSEHIT(static_cast<std::int16_t>(i));
      return -1;
    }
  }
  return key;
}

void RIPEMULATORCLASS::DOMOUSEHIT(std::int16_t index) {
  MOUSEREGION& field = MOUSEFIELDS[index];

  const char* command = field.HOSTCOMMAND;
  const std::size_t length = std::strlen(command);
  for (std::size_t i = 0; i < length; ++i) {
    if (command[i] != '^') {
      PUTMB(static_cast<std::uint8_t>(command[i]));
      continue;
    }
    // A caret with nothing after it has no control character to name.
    if (++i == length) break;
    int c = static_cast<std::uint8_t>(command[i]);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    PUTMB(static_cast<std::int16_t>(c - 64));
  }

  if (field.INVERT) {
    if (field.BUTTON && (field.BUTTON->STYLE.FLAGS & ICON_BUTTON)) {
      MOUSESTRUCT& button = *field.BUTTON;
      const std::int16_t state = button.STATE;
      button.STATE = 1;
      set_graphics_window_viewport();
      moveto(PENX, PENY);
      MOUSEOFF();
      DISPLAYBUTTON(button);
      MOUSEON();
      button.STATE = state;
      do MOUSEREAD();
      while (LEFTBUTTON);
      MOUSEOFF();
      DISPLAYBUTTON(button);
      MOUSEON();
      set_text_window_viewport();
    } else {
      int x0 = field.X0, y0 = field.Y0, x1 = field.X1, y1 = field.Y1;
      if (field.BUTTON) {
        x0 = field.BUTTON->OUTERX0;
        y0 = field.BUTTON->OUTERY0;
        x1 = field.BUTTON->OUTERX1;
        y1 = field.BUTTON->OUTERY1;
      }
      const unsigned size = imagesize(x0, y0, x1, y1);
      if (size == 0xFFFF) return;
      void* saved = dos_malloc(size);
      if (!saved) return;
      const int left = x0 < x1 ? x0 : x1, top = y0 < y1 ? y0 : y1;
      MOUSEOFF();
      set_graphics_window_viewport();
      moveto(PENX, PENY);
      getimage(x0, y0, x1, y1, saved);
      putimage(left, top, saved, NOT_PUT);
      MOUSEON();
      do MOUSEREAD();
      while (LEFTBUTTON);
      MOUSEOFF();
      putimage(left, top, saved, COPY_PUT);
      MOUSEON();
      set_text_window_viewport();
      dos_free(saved);
    }
  }

  if (field.RESETSCREEN) {
    MOUSEOFF();
    PENX = static_cast<std::int16_t>(getx());
    PENY = static_cast<std::int16_t>(gety());
    setviewport(0, 0, pc::EGA_WIDTH - 1, pc::EGA_HEIGHT - 1, 1);
    clearviewport();
    SETTEXTWINDOW(0, 0, 79, 42, 1, 0);
    MOUSEON();
  }
}

std::int16_t RIPEMULATORCLASS::MBHIT() { return MBIN != MBOUT ? 1 : 0; }

std::int16_t RIPEMULATORCLASS::GETMB() {
  const std::uint8_t c = *MBOUT;
  if (++MBOUT == MBBUFFER + MB_CAPACITY) MBOUT = MBBUFFER;
  return c;
}

void RIPEMULATORCLASS::PUTMB(std::int16_t value) {
  *MBIN = static_cast<std::uint8_t>(value & 0xFF);
  if (++MBIN == MBBUFFER + MB_CAPACITY) MBIN = MBBUFFER;
}
