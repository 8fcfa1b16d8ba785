/*
 * Carries the emulated screen, keyboard and mouse to and from a window that a separately loaded
 * module draws. load_module() finds the module's function table, open_sdl_window() opens a window
 * through it, and the SdlWindow owns that handle until its destructor closes it. present() renders
 * what changed into pixels_, hands it over with update and makes it visible with show. poll()
 * drains the module's events into the BIOS key buffer and the mouse state, using the mode that
 * present() last recorded to scale positions.
 */
#include "host/presenters/sdl_window.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/files/screen_image.h"
#include "platform/devices.h"
#include "platform/graphics.h"
#include "platform/pointer.h"

#ifndef QUELLIX_WINDOW_MODULE_DIR
#define QUELLIX_WINDOW_MODULE_DIR ""
#define QUELLIX_WINDOW_MODULE_RELATIVE_DIR "lib/quellix"
#endif

namespace host {
namespace {

constexpr const char* MODULE_NAME = "quellix-window.so";

// The result keeps its trailing slash so a file name can follow directly: "/opt/q/bin/door" gives
// "/opt/q/bin/". readlink() writes no terminating zero, hence the explicit length.
std::string executable_folder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string s(path, static_cast<std::size_t>(n));
  return s.substr(0, s.rfind('/') + 1);
}

// Beside the program (a build folder), in the library folder of the prefix
// it is installed in (a moved installation), then where it was installed.
const QuellixWindowApi* load_module() {
  const std::string here = executable_folder();
  for (const std::string& path : {here + MODULE_NAME, here + "../" QUELLIX_WINDOW_MODULE_RELATIVE_DIR "/" + MODULE_NAME,
                                  std::string(QUELLIX_WINDOW_MODULE_DIR "/") + MODULE_NAME}) {
    // When the program's folder is unknown, the first two candidates are relative; a bare name
    // would send dlopen() through the system's library search path.
    if (path.front() != '/') continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) continue;
    // The module stays loaded for the door's life: SDL keeps threads and
    // handlers that must not lose their code.
    auto entry = reinterpret_cast<QuellixWindowEntry>(dlsym(module, QUELLIX_WINDOW_ENTRY));
    if (const QuellixWindowApi* api = entry ? entry(QUELLIX_WINDOW_VERSION) : nullptr) return api;
    dlclose(module);
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<SdlWindow> open_sdl_window(const QuellixWindowApi* api, const std::string& title) {
  if (!api) return nullptr;
  void* window = api->open(title.c_str());
  if (!window) return nullptr;
  return std::make_unique<SdlWindow>(api, window);
}

std::unique_ptr<SdlWindow> open_sdl_window(const std::string& title) {
  // Initialised on the first call only, so a failed search is remembered as null too and is not
  // repeated.
  static const QuellixWindowApi* api = load_module();
  return open_sdl_window(api, title);
}

SdlWindow::~SdlWindow() { api_->close(window_); }

void SdlWindow::present(const pc::VideoState& state) {
  // The first frame counts as a switch, so it is drawn even if its mode equals the initial value
  // of showing_graphics_.
  const bool switched = state.graphics != showing_graphics_ || !have_frame_;
  showing_graphics_ = state.graphics;
  have_frame_ = true;
  bool changed = switched;
  if (state.graphics) {
    const std::uint64_t serial = pc::ega_screen().serial;
    if (switched || serial != ega_serial_) {
      pc::EgaRect r = pc::ega_take_changed();
      // Both modes render into pixels_, so after a switch the buffer may hold the text image and
      // the full screen must be rendered.
      if (switched) r = {0, 0, pc::EGA_WIDTH - 1, pc::EGA_HEIGHT - 1};
      if (!r.empty()) {
        render_ega_rect(r.left, r.top, r.right, r.bottom, pixels_.data());
        // The rectangle's edges are inclusive: left 8 and right 15 make a width of 8. The pointer
        // starts at its first pixel, while the pitch stays that of a full EGA row.
        api_->update(window_, QUELLIX_WINDOW_GRAPHICS, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1,
                     pixels_.data() + r.top * pc::EGA_WIDTH + r.left,
                     pc::EGA_WIDTH * static_cast<int>(sizeof(std::uint32_t)));
      }
      ega_serial_ = serial;
      changed = true;
    }
  } else if (state.text &&
             (switched || std::memcmp(state.text, text_shown_.data(), text_shown_.size()) != 0 ||
              state.cursor_row != cursor_row_ || state.cursor_column != cursor_column_ ||
              state.cursor_visible != cursor_visible_)) {
    render_text_screen(state.text, state.blink, pixels_.data());
    if (state.cursor_visible && state.cursor_row >= 0 && state.cursor_row < 25 && state.cursor_column >= 0 &&
        state.cursor_column < 80) {
      // A cell is a character byte followed by its attribute: row 2, column 5 has its attribute at
      // (2 * 80 + 5) * 2 + 1 = 331. The cursor fills the cell's last two lines in the foreground
      // colour.
      const std::uint8_t attr = state.text[(state.cursor_row * 80 + state.cursor_column) * 2 + 1];
      for (int y = 14; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
          pixels_[(state.cursor_row * 16 + y) * TEXT_PIXELS_WIDTH + state.cursor_column * 8 + x] = text_rgb(attr & 15);
    }
    api_->update(window_, QUELLIX_WINDOW_TEXT, 0, 0, TEXT_PIXELS_WIDTH, TEXT_PIXELS_HEIGHT, pixels_.data(),
                 TEXT_PIXELS_WIDTH * static_cast<int>(sizeof(std::uint32_t)));
    std::memcpy(text_shown_.data(), state.text, text_shown_.size());
    cursor_row_ = state.cursor_row;
    cursor_column_ = state.cursor_column;
    cursor_visible_ = state.cursor_visible;
    changed = true;
  }
  if (changed) {
    api_->show(window_, showing_graphics_ ? QUELLIX_WINDOW_GRAPHICS : QUELLIX_WINDOW_TEXT);
    ++draws_;
  }
  follow_pointer_count();
}

// The driver shows its pointer while its count is 0; the door hides it while
// it draws and shows it only while it waits for a key.
void SdlWindow::follow_pointer_count() {
  const int visible = pc::pointer_state().shown >= 0 ? 1 : 0;
  // pointer_visible_ starts at -1, which matches neither state, so the first call always reaches
  // the module.
  if (visible == pointer_visible_) return;
  api_->set_pointer_visible(window_, visible);
  pointer_visible_ = visible;
}

void SdlWindow::poll() {
  QuellixWindowEvent e;
  while (api_->next_event(window_, &e)) {
    if (e.kind == QUELLIX_WINDOW_KEY) {
      pc::bios_keyboard_push(e.key_word);
    } else if (e.kind == QUELLIX_WINDOW_POINTER) {
      // In text mode with a 640 x 480 window, (100, 100) falls on screen pixel (100, 83), which is
      // column 12, row 5, and so becomes (96, 40).
      const DriverPosition p = pointer_position(showing_graphics_, e.x, e.y, e.width, e.height);
      pc::set_pointer_state(p.x, p.y, e.buttons);
    }
  }
  follow_pointer_count();
}

}  // namespace host
