// Mouse driver, interrupt 0x33 functions 0-3.
#include "platform/devices.h"
#include "platform/pointer.h"

namespace pc {
namespace {

PointerState pointer;

void mouse_service(REGS& r, SREGS&) {
  switch (r.x.ax) {
    case 0x0000:  // reset and report presence
      if (!pointer.present) {
        r.x.ax = 0;
        r.x.bx = 0;
        break;
      }
      pointer.shown = -1;
      r.x.ax = 0xFFFF;
      r.x.bx = 2;
      break;
    case 0x0001:
      if (pointer.shown < 0) ++pointer.shown;
      break;
    case 0x0002:
      --pointer.shown;
      break;
    case 0x0003:
      r.x.bx = static_cast<std::uint16_t>(pointer.buttons & 7);
      r.x.cx = static_cast<std::uint16_t>(pointer.x);
      r.x.dx = static_cast<std::uint16_t>(pointer.y);
      break;
    default:
      break;
  }
}

}  // namespace

void install_mouse_driver() {
  const bool present = pointer.present;
  pointer = PointerState{};
  pointer.present = present;
  setvect(0x33, install_service(mouse_service));
}

void set_mouse_present(bool present) { pointer.present = present; }

void set_pointer_state(int x, int y, int buttons) {
  pointer.x = x;
  pointer.y = y;
  pointer.buttons = buttons;
}

const PointerState& pointer_state() { return pointer; }

}  // namespace pc
