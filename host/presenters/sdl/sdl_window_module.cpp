// The graphics window module: an SDL2 window scaled by a whole factor to the
// 4:3 shape of a PC monitor, showing the pixels the door hands it and
// reporting keys as BIOS words and the pointer in window coordinates.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "host/presenters/sdl/sdl_keys.h"
#include "host/presenters/window_module.h"

namespace host {

namespace {

constexpr int LOGICAL_WIDTH = 640, LOGICAL_HEIGHT = 480;  // a 4:3 monitor

struct PlainKey {
  char normal, shifted;
  std::uint8_t scan;
};
// The US layout of the main block.
constexpr PlainKey PLAIN_KEYS[] = {
    {'1', '!', 0x02},  {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07},  {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C},  {'=', '+', 0x0D},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {';', ':', 0x27},
    {'\'', '"', 0x28}, {'`', '~', 0x29},  {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34},
    {'/', '?', 0x35},  {' ', ' ', 0x39},
};
constexpr char LETTER_ROWS[] = "qwertyuiop\0asdfghjkl\0zxcvbnm";
constexpr std::uint8_t LETTER_ROW_SCANS[] = {0x10, 0x1E, 0x2C};

std::uint8_t letter_scan(char c) {
  int row = 0, col = 0;
  for (const char* p = LETTER_ROWS; row < 3; ++p) {
    if (*p == '\0') {
      ++row;
      col = 0;
      continue;
    }
    if (*p == c) return static_cast<std::uint8_t>(LETTER_ROW_SCANS[row] + col);
    ++col;
  }
  return 0;
}

std::uint16_t word(std::uint8_t scan, std::uint8_t ch) { return static_cast<std::uint16_t>(scan << 8 | ch); }

}  // namespace

std::uint16_t bios_key_word(int key, unsigned mod) {
  const bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    int n = key - SDLK_F1;
    std::uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return word(static_cast<std::uint8_t>(base + n), 0);
  }
  switch (key) {
    case SDLK_F11: return word(0x85, 0);
    case SDLK_F12: return word(0x86, 0);
    case SDLK_HOME: return word(0x47, 0);
    case SDLK_UP: return word(0x48, 0);
    case SDLK_PAGEUP: return word(0x49, 0);
    case SDLK_LEFT: return word(0x4B, 0);
    case SDLK_RIGHT: return word(0x4D, 0);
    case SDLK_END: return word(0x4F, 0);
    case SDLK_DOWN: return word(0x50, 0);
    case SDLK_PAGEDOWN: return word(0x51, 0);
    case SDLK_INSERT: return word(0x52, 0);
    case SDLK_DELETE: return word(0x53, 0);
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return word(0x1C, ctrl ? 0x0A : 0x0D);
    case SDLK_ESCAPE: return word(0x01, 0x1B);
    case SDLK_BACKSPACE: return word(0x0E, ctrl ? 0x7F : 0x08);
    case SDLK_TAB: return shift ? word(0x0F, 0) : word(0x0F, 0x09);
    default: break;
  }
  if (key >= 'a' && key <= 'z') {
    std::uint8_t scan = letter_scan(static_cast<char>(key));
    if (alt) return word(scan, 0);
    if (ctrl) return word(scan, static_cast<std::uint8_t>(key - 'a' + 1));
    bool upper = shift != bool(mod & KMOD_CAPS);
    return word(scan, static_cast<std::uint8_t>(upper ? key - 'a' + 'A' : key));
  }
  for (const PlainKey& k : PLAIN_KEYS) {
    if (key != k.normal) continue;
    if (alt && k.normal >= '0' && k.normal <= '9')  // Alt-1 .. Alt-0 have scan codes of their own
      return word(static_cast<std::uint8_t>(k.normal == '0' ? 0x81 : 0x78 + (k.normal - '1')), 0);
    if (alt) return word(k.scan, 0);
    return word(k.scan, static_cast<std::uint8_t>(shift ? k.shifted : k.normal));
  }
  return 0;
}

namespace {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHTS[] = {350, 400};  // graphics, text

// The screen pixel a window pixel shows: the one its centre falls on, as
// host::window_to_screen() maps a click.
int screen_pixel(int pos, int window, int screen) {
  const long long p = (2LL * pos + 1) * screen / (2LL * window);
  return static_cast<int>(p < 0 ? 0 : p >= screen ? screen - 1 : p);
}

// The window is drawn straight into its own surface, scaled here: an SDL
// renderer would load an OpenGL driver (tens of megabytes) to do the same.
struct Window {
  SDL_Window* window = nullptr;
  std::array<std::vector<std::uint32_t>, 2> screens{};  // 0xRRGGBB
  int shown = -1;
  // What of the shown screen changed since it was last drawn.
  int dirty_left = 0, dirty_top = 0, dirty_right = -1, dirty_bottom = -1;
  int buttons = 0;  // as the events so far left them
  // For the surface's size: the screen column and row of each window pixel.
  int mapped_width = -1, mapped_height = -1, mapped_screen = -1;
  std::vector<int> columns, rows;
  std::vector<std::uint32_t> line;

  ~Window() {
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Draws the screen's rectangle (all of it when `all`) into the window.
  void draw(bool all) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || shown < 0) return;
    const int height = SCREEN_HEIGHTS[shown];
    if (surface->w != mapped_width || surface->h != mapped_height || shown != mapped_screen) {
      mapped_width = surface->w;
      mapped_height = surface->h;
      mapped_screen = shown;
      columns.resize(static_cast<std::size_t>(surface->w));
      rows.resize(static_cast<std::size_t>(surface->h));
      line.resize(static_cast<std::size_t>(surface->w));
      for (int x = 0; x < surface->w; ++x) columns[x] = screen_pixel(x, surface->w, SCREEN_WIDTH);
      for (int y = 0; y < surface->h; ++y) rows[y] = screen_pixel(y, surface->h, height);
      all = true;
    }
    if (all) {
      dirty_left = dirty_top = 0;
      dirty_right = SCREEN_WIDTH - 1;
      dirty_bottom = height - 1;
    }
    if (dirty_right < dirty_left || dirty_bottom < dirty_top) return;
    // The window pixels whose screen pixel changed: columns and rows map in order.
    int x0 = 0, x1 = surface->w - 1, y0 = 0, y1 = surface->h - 1;
    while (x0 <= x1 && columns[x0] < dirty_left) ++x0;
    while (x1 >= x0 && columns[x1] > dirty_right) --x1;
    while (y0 <= y1 && rows[y0] < dirty_top) ++y0;
    while (y1 >= y0 && rows[y1] > dirty_bottom) --y1;
    dirty_right = dirty_bottom = -1;
    if (x0 > x1 || y0 > y1) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const Uint32 format = surface->format->format;
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    const std::uint32_t* pixels = screens[shown].data();
    auto* base = static_cast<std::uint8_t*>(surface->pixels);
    const int n = x1 - x0 + 1;
    for (int y = y0; y <= y1; ++y) {
      auto* target = base + static_cast<std::size_t>(y) * surface->pitch;
      if (y > y0 && rows[y] == rows[y - 1]) {
        // A screen row shown again: the window row above, once more.
        std::memcpy(target + x0 * surface->format->BytesPerPixel,
                    target - surface->pitch + x0 * surface->format->BytesPerPixel,
                    static_cast<std::size_t>(n) * surface->format->BytesPerPixel);
        continue;
      }
      const std::uint32_t* row = pixels + static_cast<std::size_t>(rows[y]) * SCREEN_WIDTH;
      std::uint32_t* out = direct ? reinterpret_cast<std::uint32_t*>(target) + x0 : line.data();
      for (int x = x0; x <= x1; ++x) out[x - x0] = row[columns[x]];
      if (!direct)
        SDL_ConvertPixels(n, 1, SDL_PIXELFORMAT_RGB888, line.data(), n * 4, format,
                          target + x0 * surface->format->BytesPerPixel, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    const SDL_Rect area{x0, y0, n, y1 - y0 + 1};
    SDL_UpdateWindowSurfaceRects(window, &area, 1);
  }

  QuellixWindowEvent pointer_event(int x, int y) {
    QuellixWindowEvent e{};
    e.kind = QUELLIX_WINDOW_POINTER;
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    SDL_GetWindowSize(window, &e.width, &e.height);
    return e;
  }
};

int button_bit(int sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
  }
}

// The window with its surface, or null.
Window* open_on_surface(const char* title) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  auto w = std::make_unique<Window>();
  // The largest whole factor that leaves room on the desktop.
  int scale = 1;
  SDL_Rect bounds;
  if (SDL_GetDisplayUsableBounds(0, &bounds) == 0)
    while (LOGICAL_WIDTH * (scale + 1) <= bounds.w && LOGICAL_HEIGHT * (scale + 1) <= bounds.h) ++scale;
  w->window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, LOGICAL_WIDTH * scale,
                               LOGICAL_HEIGHT * scale, 0);
  if (!w->window || !SDL_GetWindowSurface(w->window)) return nullptr;
  for (int i = 0; i < 2; ++i) w->screens[i].assign(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHTS[i], 0);
  return w.release();
}

void* open_window(const char* title) {
  // The window's own surface, not one SDL keeps in an OpenGL texture. A
  // video driver with no surface of its own (Wayland's) gets the texture:
  // SDL decides that once per start of its video, so video starts anew.
  for (const char* acceleration : {"0", "1"}) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, acceleration);
    if (Window* w = open_on_surface(title)) return w;
  }
  return nullptr;
}

void close_window(void* window) { delete static_cast<Window*>(window); }

void update(void* window, int screen, int left, int top, int width, int height, const uint32_t* pixels,
            int pitch_bytes) {
  auto& w = *static_cast<Window*>(window);
  if (screen < 0 || screen > 1 || width <= 0 || height <= 0 || left < 0 || top < 0 ||
      left + width > SCREEN_WIDTH || top + height > SCREEN_HEIGHTS[screen])
    return;
  for (int y = 0; y < height; ++y)
    std::memcpy(&w.screens[screen][static_cast<std::size_t>(top + y) * SCREEN_WIDTH + left],
                reinterpret_cast<const std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * pitch_bytes,
                static_cast<std::size_t>(width) * 4);
  if (screen != w.shown) return;
  if (w.dirty_right < w.dirty_left) {
    w.dirty_left = left;
    w.dirty_top = top;
    w.dirty_right = left + width - 1;
    w.dirty_bottom = top + height - 1;
  } else {
    w.dirty_left = std::min(w.dirty_left, left);
    w.dirty_top = std::min(w.dirty_top, top);
    w.dirty_right = std::max(w.dirty_right, left + width - 1);
    w.dirty_bottom = std::max(w.dirty_bottom, top + height - 1);
  }
}

void show(void* window, int screen) {
  auto& w = *static_cast<Window*>(window);
  if (screen < 0 || screen > 1) return;
  const bool switched = screen != w.shown;
  w.shown = screen;
  w.draw(switched);
}

int next_event(void* window, QuellixWindowEvent* out) {
  auto& w = *static_cast<Window*>(window);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
        if (std::uint16_t word = bios_key_word(e.key.keysym.sym, e.key.keysym.mod)) {
          *out = QuellixWindowEvent{};
          out->kind = QUELLIX_WINDOW_KEY;
          out->key_word = word;
          return 1;
        }
        break;
      case SDL_MOUSEMOTION:
        *out = w.pointer_event(e.motion.x, e.motion.y);
        return 1;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // From the event itself, not the mouse's state now: a press and
        // its release can come in one batch, and each must be reported.
        if (e.type == SDL_MOUSEBUTTONDOWN)
          w.buttons |= button_bit(e.button.button);
        else
          w.buttons &= ~button_bit(e.button.button);
        *out = w.pointer_event(e.button.x, e.button.y);
        return 1;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) w.draw(true);
        break;
      default:
        // Closing the window does not end the door: a DOS door has no such
        // way out, and the board expects the door to end the call itself.
        break;
    }
  }
  return 0;
}

void set_pointer_visible(void*, int visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void set_title(void* window, const char* title) { SDL_SetWindowTitle(static_cast<Window*>(window)->window, title); }

constexpr QuellixWindowApi API = {QUELLIX_WINDOW_VERSION, open_window, close_window, update, show, next_event,
                                  set_pointer_visible, set_title};

}  // namespace
}  // namespace host

extern "C" __attribute__((visibility("default"))) const QuellixWindowApi* quellix_window_api(int version) {
  return version == QUELLIX_WINDOW_VERSION ? &host::API : nullptr;
}
