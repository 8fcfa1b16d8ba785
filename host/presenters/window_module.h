// The one entry point between the door and the graphics window module.
// SDL2 and the libraries it pulls in cost a door megabytes of memory and
// milliseconds of start-up, so they live in a module (quellix-window.so)
// that the door loads only when a window is wired. The door renders pixels
// and feeds its PC model; the module only shows pixels and reports input.
#pragma once

#include <stdint.h>

extern "C" {

enum { QUELLIX_WINDOW_VERSION = 1 };
enum { QUELLIX_WINDOW_GRAPHICS = 0, QUELLIX_WINDOW_TEXT = 1 };  // 640 x 350, 640 x 400
enum { QUELLIX_WINDOW_KEY = 1, QUELLIX_WINDOW_POINTER = 2 };

struct QuellixWindowEvent {
  int kind;
  uint16_t key_word;  // keys: the BIOS word, (scan << 8) | character
  // Pointer: where it is in the window, the buttons after this event (bit 0
  // left, bit 1 right, bit 2 middle) and the window's size at the time.
  int x, y, buttons, width, height;
};

struct QuellixWindowApi {
  int version;
  // Null when there is no display or it cannot be used.
  void* (*open)(const char* title);
  void (*close)(void* window);
  // Pixels 0xRRGGBB of a rectangle of one of the two screens.
  void (*update)(void* window, int screen, int left, int top, int width, int height, const uint32_t* pixels,
                 int pitch_bytes);
  // Draws the window with that screen; it is redrawn from it when exposed.
  void (*show)(void* window, int screen);
  // Takes the next input event; 0 when none is waiting.
  int (*next_event)(void* window, QuellixWindowEvent* event);
  void (*set_pointer_visible)(void* window, int visible);
  void (*set_title)(void* window, const char* title);
};

#define QUELLIX_WINDOW_ENTRY "quellix_window_api"
// The module's entry point: its table, or null when it does not speak
// `version`.
typedef const QuellixWindowApi* (*QuellixWindowEntry)(int version);
const QuellixWindowApi* quellix_window_api(int version);
}
