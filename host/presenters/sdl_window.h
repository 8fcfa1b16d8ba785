// The graphics window: shows the sysop's screen (the EGA screen in graphics
// mode, the text screen otherwise) in a window of the window module, feeds
// its keys to the BIOS key buffer and its mouse to the mouse driver, and
// shows the pointer exactly when the mouse driver's count says so.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/presenters/window_module.h"
#include "platform/machine.h"

namespace host {

// The screen pixel a window scaled from `screen` to `window` pixels shows at
// window position `pos`: the scaler samples each window pixel at its centre,
// so a click maps to exactly the pixel drawn under it.
constexpr int window_to_screen(int pos, int window, int screen) {
  if (window <= 0) return 0;
  const long long p = (2LL * pos + 1) * screen / (2LL * window);
  return static_cast<int>(p < 0 ? 0 : p >= screen ? screen - 1 : p);
}

// The mouse driver's coordinates for a window position: graphics pixels on
// the EGA screen, eight units per cell in text mode (640 x 400 pixels drawn).
struct DriverPosition {
  int x, y;
};
constexpr DriverPosition pointer_position(bool graphics, int wx, int wy, int width, int height) {
  if (graphics) return {window_to_screen(wx, width, 640), window_to_screen(wy, height, 350)};
  return {window_to_screen(wx, width, 640) / 8 * 8, window_to_screen(wy, height, 400) / 16 * 8};
}

class SdlWindow : public pc::Display, public pc::KeySource {
 public:
  SdlWindow(const QuellixWindowApi* api, void* window) : api_(api), window_(window) {}
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;
  ~SdlWindow() override;
  void present(const pc::VideoState& state) override;
  void poll() override;
  // How often the window has been drawn anew (it is drawn only on change).
  unsigned long draws() const { return draws_; }
  void set_title(const std::string& title) { api_->set_title(window_, title.c_str()); }

 private:
  void follow_pointer_count();
  const QuellixWindowApi* api_;
  void* window_;
  std::vector<std::uint32_t> pixels_ = std::vector<std::uint32_t>(640 * 400);
  bool showing_graphics_ = false;
  bool have_frame_ = false;
  std::uint64_t ega_serial_ = ~0ull;
  // The text page as last drawn: nothing marks text memory as written, so
  // a change is found by comparing.
  std::array<std::uint8_t, 4000> text_shown_{};
  int cursor_row_ = -1, cursor_column_ = -1;
  bool cursor_visible_ = false;
  int pointer_visible_ = -1;  // as last told to the window; -1: not yet
  unsigned long draws_ = 0;
};

// Loads the window module and opens its window titled `title`. Null when
// the module is not installed, SDL is missing, or there is no display.
std::unique_ptr<SdlWindow> open_sdl_window(const std::string& title);
// The same with a module's table already at hand (tests link it in).
std::unique_ptr<SdlWindow> open_sdl_window(const QuellixWindowApi* api, const std::string& title);

}  // namespace host
