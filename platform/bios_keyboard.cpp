// BIOS keyboard service (interrupt 0x16) over the BIOS key buffer. Host key
// sources push (scan << 8 | character) words; functions 0 and 1 (and the
// enhanced 0x10 and 0x11) read and peek them.
#include <deque>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

std::deque<std::uint16_t> g_keys;
bool g_input_ended = false;

void keyboard_service(REGS& r, SREGS&) {
  switch (r.h.ah) {
    case 0x00:
    case 0x10:
      while (g_keys.empty()) platform_idle();
      r.x.ax = g_keys.front();
      g_keys.pop_front();
      break;
    case 0x01:
    case 0x11:
      if (g_keys.empty()) {
        r.x.flags = static_cast<std::uint16_t>(r.x.flags | FLAG_ZERO);
      } else {
        r.x.flags = static_cast<std::uint16_t>(r.x.flags & ~FLAG_ZERO);
        r.x.ax = g_keys.front();
      }
      break;
    case 0x02:
      r.h.al = 0;
      break;
    default:
      break;
  }
}

}  // namespace

void bios_keyboard_push(std::uint16_t word) { g_keys.push_back(word); }
bool bios_keyboard_waiting() { return !g_keys.empty(); }
void bios_keyboard_clear() { g_keys.clear(); }
void set_keyboard_input_ended(bool ended) { g_input_ended = ended; }
bool keyboard_input_ended() { return g_input_ended && g_keys.empty(); }

void reset_bios_keyboard() {
  g_keys.clear();
  g_input_ended = false;
  set_vector_raw(0x16, install_service(keyboard_service));
}

}  // namespace pc
