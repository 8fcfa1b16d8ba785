// Mouse driver, interrupt 0x33 functions 0-3.
#include <deque>

#include "platform/devices.h"
#include "platform/pointer.h"

namespace pc {
namespace {

PointerState pointer;
// Button changes the host saw that function 3 has not reported yet. A
// press and its release can arrive between two reads of the door (a quick
// click, a touchpad tap); each read reports the next of them, so the door
// sees every press. Bounded: a host that floods clicks while the door is
// busy loses the oldest.
struct Sample {
  int x, y, buttons;
};
std::deque<Sample> unread;
constexpr std::size_t UNREAD_CAPACITY = 32;

void report(const Sample& s) {
  pointer.x = s.x;
  pointer.y = s.y;
  pointer.buttons = s.buttons;
}

void mouse_service(REGS& r, SREGS&) {
  switch (r.x.ax) {
    case 0x0000:  // reset and report presence: the buttons as they are now
      if (!unread.empty()) report(unread.back());
      unread.clear();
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
      if (!unread.empty()) {
        report(unread.front());
        unread.pop_front();
      }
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
  unread.clear();
  setvect(0x33, install_service(mouse_service));
}

void set_mouse_present(bool present) { pointer.present = present; }

void set_pointer_state(int x, int y, int buttons) {
  if (unread.empty() && buttons == pointer.buttons) {
    report({x, y, buttons});
  } else if (!unread.empty() && buttons == unread.back().buttons) {
    // A move after a change not yet read: it moves that change, so motion
    // never fills the queue.
    unread.back() = {x, y, buttons};
  } else {
    if (unread.size() == UNREAD_CAPACITY) unread.pop_front();
    unread.push_back({x, y, buttons});
  }
}

const PointerState& pointer_state() { return pointer; }

bool pointer_changes_unread() { return !unread.empty(); }

}  // namespace pc
