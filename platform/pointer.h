// The mouse driver behind interrupt 0x33 and the pointer state that hosts
// (the SDL window) or tests feed it.
#pragma once

namespace pc {

// Installs the driver on vector 0x33. Called by reset_machine().
void install_mouse_driver();

// Whether a mouse is attached (function 0 answers AX = 0xFFFF only then).
void set_mouse_present(bool present);
// Position in the driver's coordinates (graphics pixels; text cells times 8)
// and buttons (bit 0 left, bit 1 right, bit 2 middle). Each change of the
// buttons is reported by its own read (function 3), in the order fed.
void set_pointer_state(int x, int y, int buttons);

struct PointerState {
  int x = 0, y = 0, buttons = 0;
  bool present = true;
  int shown = -1;  // the driver's cursor counter: visible when 0
};
// What the driver reported last, and its show/hide count.
const PointerState& pointer_state();
// Button changes fed but not yet read: the door reads them one per poll, so
// it must poll again soon, whether or not more input comes.
bool pointer_changes_unread();

}  // namespace pc
