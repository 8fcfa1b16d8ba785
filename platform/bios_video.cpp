// BIOS video service (interrupt 0x10) over the modelled adapter. The BIOS
// data area holds the mode (0040:0049), columns (004A), cursor positions
// (0050), cursor shape (0060), active page (0062) and the CGA mode-control
// copy (0065), where programs that read them directly expect them.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

std::vector<std::function<void(int)>> g_mode_listeners;
int g_adapter_kind = 0;  // 0 vga, 1 ega, 2 cga, 3 mda

bool is_mono() { return g_adapter_kind == 3; }
bool has_ega() { return g_adapter_kind <= 1; }

std::uint16_t text_segment(int mode) { return mode == 7 ? 0xB000 : 0xB800; }

std::uint8_t mode_control_for(int mode) {
  switch (mode) {
    case 0: return 0x2C;
    case 1: return 0x28;
    case 2: return 0x2D;
    case 4: return 0x2A;
    case 5: return 0x2E;
    case 6: return 0x1E;
    default: return 0x29;
  }
}

void set_mode(int requested) {
  bool keep_memory = requested & 0x80;
  int mode = requested & 0x7F;
  if (is_mono()) mode = 7;  // a monochrome adapter has only mode 7
  pokeb(0x40, 0x49, static_cast<std::uint8_t>(mode));
  pokeb(0x40, 0x4A, static_cast<std::uint8_t>(mode <= 1 ? 40 : 80));
  pokeb(0x40, 0x62, 0);
  for (int page = 0; page < 8; ++page) poke(0x40, static_cast<std::uint16_t>(0x50 + page * 2), 0);
  bool mono = mode == 7;
  pokeb(0x40, 0x60, mono ? 0x0C : 0x07);  // end line
  pokeb(0x40, 0x61, mono ? 0x0B : 0x06);  // start line
  pokeb(0x40, 0x65, mode_control_for(mode));
  if (!keep_memory && !graphics_mode(mode)) {
    auto* cells = static_cast<std::uint8_t*>(MK_FP(text_segment(mode), 0));
    for (int i = 0; i < 0x4000; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  for (auto& listener : g_mode_listeners) listener(mode);
}

int current_mode() { return peekb(0x40, 0x49); }

// Teletype output on the active page, as DOS uses it for its console: the
// whole 25-row screen scrolls, bell and control codes act.
void teletype(std::uint8_t c) {
  int row = peekb(0x40, 0x51), column = peekb(0x40, 0x50);
  auto* cells = static_cast<std::uint8_t*>(MK_FP(text_segment(current_mode()), 0));
  switch (c) {
    case 7: return;
    case 8: if (column > 0) --column; break;
    case 10: ++row; break;
    case 13: column = 0; break;
    default:
      cells[(row * 80 + column) * 2] = c;
      if (++column == 80) {
        column = 0;
        ++row;
      }
  }
  if (row == 25) {
    std::memmove(cells, cells + 160, 24 * 160);
    for (int i = 24 * 160; i < 25 * 160; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    row = 24;
  }
  pokeb(0x40, 0x50, static_cast<std::uint8_t>(column));
  pokeb(0x40, 0x51, static_cast<std::uint8_t>(row));
}

void video_service(REGS& r, SREGS&) {
  switch (r.h.ah) {
    case 0x00:
      set_mode(r.h.al);
      break;
    case 0x01:
      pokeb(0x40, 0x61, r.h.ch);
      pokeb(0x40, 0x60, r.h.cl);
      break;
    case 0x02:
      bus::bios_set_cursor(r);
      break;
    case 0x03:
      bus::bios_get_cursor(r);
      break;
    case 0x05:
      // Only page 0 is displayed by this model; the selection is recorded.
      pokeb(0x40, 0x62, r.h.al);
      break;
    case 0x0E:
      teletype(r.h.al);
      break;
    case 0x0F:
      r.h.al = static_cast<std::uint8_t>(current_mode());
      r.h.ah = peekb(0x40, 0x4A);
      r.h.bh = peekb(0x40, 0x62);
      break;
    case 0x12:
      if (r.h.bl == 0x10 && has_ega()) {
        r.h.bh = current_mode() == 7 ? 1 : 0;
        r.h.bl = 3;  // 256 KB
        r.x.cx = 0x0009;
      }
      break;
    default:
      break;
  }
}

}  // namespace

int video_mode() { return current_mode(); }


const char* video_adapter() {
  static const char* names[] = {"vga", "ega", "cga", "mda"};
  return names[g_adapter_kind];
}

bool graphics_mode(int mode) { return (mode >= 4 && mode <= 6) || mode >= 0x0D; }

void add_video_mode_listener(std::function<void(int)> listener) {
  g_mode_listeners.push_back(std::move(listener));
}

void video_cursor(int& row, int& column, std::uint8_t& start, std::uint8_t& end) {
  column = peekb(0x40, 0x50);
  row = peekb(0x40, 0x51);
  start = peekb(0x40, 0x61);
  end = peekb(0x40, 0x60);
}

VideoState current_video_state() {
  VideoState s;
  s.mode = current_mode();
  s.graphics = graphics_mode(s.mode);
  s.monochrome = s.mode == 7;
  s.text = static_cast<const std::uint8_t*>(MK_FP(text_segment(s.mode), 0));
  std::uint8_t start, end;
  video_cursor(s.cursor_row, s.cursor_column, start, end);
  s.cursor_visible = (start & 0x20) == 0;
  // On a CGA the mode-control register decides blinking; EGA and VGA blink
  // by default.
  s.blink = g_adapter_kind == 2 ? (cga_mode_control() & 0x20) != 0 : true;
  return s;
}

void reset_bios_video() {
  g_mode_listeners.clear();
  const std::string& a = machine().wiring.adapter;
  g_adapter_kind = a == "ega" ? 1 : a == "cga" ? 2 : a == "mda" ? 3 : 0;
  const far_address entry = install_service(video_service);
  bus::bios_video_entry = (std::uint32_t{entry.segment} << 16) | entry.offset;
  set_vector_raw(0x10, entry);
  int mode = machine().wiring.initial_video_mode;
  if (mode < 0) mode = is_mono() ? 7 : 3;
  set_mode(mode);
}

// Where reset put the video service: while the vector holds this address,
// the cursor functions can be served without the interrupt.
std::uint32_t bus::bios_video_entry = 0;

}  // namespace pc

// The entry point comes first, as in int86(): a handler it runs may point the
// vector elsewhere.
bool bios_cursor_read(std::uint8_t& row, std::uint8_t& column) {
  platform_service();
  if (pc::vector_word(0x10) != pc::bus::bios_video_entry) return false;
  column = pc::bus::memory_base[0x450];
  row = pc::bus::memory_base[0x451];
  return true;
}
