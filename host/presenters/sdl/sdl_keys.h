// SDL keys as a PC keyboard's BIOS words, inside the window module.
#pragma once

#include <cstdint>

namespace host {

// The BIOS word ((scan << 8) | character) a PC keyboard gives for an SDL key
// with the modifier state, or 0 for keys it has no word for.
std::uint16_t bios_key_word(int sdl_keycode, unsigned sdl_modifiers);

}  // namespace host
