// The graphics window: shows the sysop's screen (the EGA screen in graphics
// mode, the text screen otherwise) in an SDL2 window, scaled by a whole
// factor to the 4:3 shape of a PC monitor; its keyboard feeds the BIOS key
// buffer and its mouse the mouse driver.
#pragma once

#ifdef QUELLIX_HAVE_SDL2

#include <cstdint>
#include <memory>

#include "platform/machine.h"

namespace host {

class SdlWindow : public pc::Display, public pc::KeySource {
 public:
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;
  ~SdlWindow() override;
  void present(const pc::VideoState& state) override;
  void poll() override;
  // How often the window has been drawn anew (it is drawn only on change).
  unsigned long draws() const;

  struct Impl;

 private:
  explicit SdlWindow(std::unique_ptr<Impl> impl);
  friend std::unique_ptr<SdlWindow> open_sdl_window();
  std::unique_ptr<Impl> impl_;
};

// Null when there is no display or SDL cannot start.
std::unique_ptr<SdlWindow> open_sdl_window();

// The BIOS word ((scan << 8) | character) a PC keyboard gives for an SDL key
// with the modifier state, or 0 for keys it has no word for.
std::uint16_t bios_key_word(int sdl_keycode, unsigned sdl_modifiers);

}  // namespace host

#endif
