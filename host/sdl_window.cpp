#ifdef QUELLIX_HAVE_SDL2

#include "host/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "host/screen_image.h"
#include "platform/devices.h"
#include "platform/graphics.h"
#include "platform/pointer.h"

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

struct SdlWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* graphics = nullptr;  // 640 x 350
  SDL_Texture* text = nullptr;      // 640 x 400
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(640 * 400);
  bool showing_graphics = false;
  bool have_frame = false;
  std::uint64_t ega_serial = ~0ull;
  // The text page as last drawn: nothing marks text memory as written, so
  // a change is found by comparing.
  std::array<std::uint8_t, 4000> text_shown{};
  int cursor_row = -1, cursor_column = -1;
  bool cursor_visible = false;
  unsigned long draws = 0;

  ~Impl() {
    if (graphics) SDL_DestroyTexture(graphics);
    if (text) SDL_DestroyTexture(text);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void draw() {
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, showing_graphics ? graphics : text, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }

  void update_graphics(bool whole) {
    pc::EgaRect r = pc::ega_take_changed();
    if (whole) r = {0, 0, pc::EGA_WIDTH - 1, pc::EGA_HEIGHT - 1};
    if (r.empty()) return;
    render_ega_rect(r.left, r.top, r.right, r.bottom, pixels.data());
    SDL_Rect area{r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1};
    SDL_UpdateTexture(graphics, &area, pixels.data() + r.top * pc::EGA_WIDTH + r.left,
                      pc::EGA_WIDTH * static_cast<int>(sizeof(std::uint32_t)));
  }

  void update_text(const pc::VideoState& s) {
    if (!s.text) return;
    render_text_screen(s.text, s.blink, pixels.data());
    if (s.cursor_visible && s.cursor_row >= 0 && s.cursor_row < 25 && s.cursor_column >= 0 && s.cursor_column < 80) {
      std::uint8_t attr = s.text[(s.cursor_row * 80 + s.cursor_column) * 2 + 1];
      for (int y = 14; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
          pixels[(s.cursor_row * 16 + y) * TEXT_PIXELS_WIDTH + s.cursor_column * 8 + x] = text_rgb(attr & 15);
    }
    SDL_UpdateTexture(text, nullptr, pixels.data(), TEXT_PIXELS_WIDTH * static_cast<int>(sizeof(std::uint32_t)));
  }

  // Window position -> the mouse driver's coordinates for the screen shown.
  void feed_pointer(int wx, int wy, std::uint32_t sdl_buttons) {
    int w = 1, h = 1;
    SDL_GetWindowSize(window, &w, &h);
    int x = wx * 640 / w;
    int buttons = ((sdl_buttons & SDL_BUTTON_LMASK) ? 1 : 0) | ((sdl_buttons & SDL_BUTTON_RMASK) ? 2 : 0) |
                  ((sdl_buttons & SDL_BUTTON_MMASK) ? 4 : 0);
    if (showing_graphics) {
      pc::set_pointer_state(std::clamp(x, 0, 639), std::clamp(wy * 350 / h, 0, 349), buttons);
    } else {
      // Text mode: eight driver units per cell in both directions.
      int row = std::clamp(wy * 25 / h, 0, 24), col = std::clamp(x / 8, 0, 79);
      pc::set_pointer_state(col * 8, row * 8, buttons);
    }
  }
};

SdlWindow::SdlWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SdlWindow::~SdlWindow() = default;

std::unique_ptr<SdlWindow> open_sdl_window() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  auto impl = std::make_unique<SdlWindow::Impl>();
  // The largest whole factor that leaves room on the desktop.
  int scale = 1;
  SDL_Rect bounds;
  if (SDL_GetDisplayUsableBounds(0, &bounds) == 0)
    while (LOGICAL_WIDTH * (scale + 1) <= bounds.w && LOGICAL_HEIGHT * (scale + 1) <= bounds.h) ++scale;
  impl->window = SDL_CreateWindow("Quellix", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, LOGICAL_WIDTH * scale,
                                  LOGICAL_HEIGHT * scale, 0);
  if (!impl->window) return nullptr;
  impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
  if (!impl->renderer) return nullptr;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  impl->graphics = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     pc::EGA_WIDTH, pc::EGA_HEIGHT);
  impl->text = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 TEXT_PIXELS_WIDTH, TEXT_PIXELS_HEIGHT);
  if (!impl->graphics || !impl->text) return nullptr;
  return std::unique_ptr<SdlWindow>(new SdlWindow(std::move(impl)));
}

void SdlWindow::present(const pc::VideoState& state) {
  Impl& m = *impl_;
  bool switched = state.graphics != m.showing_graphics || !m.have_frame;
  m.showing_graphics = state.graphics;
  m.have_frame = true;
  bool changed = switched;
  if (state.graphics) {
    std::uint64_t serial = pc::ega_screen().serial;
    if (switched || serial != m.ega_serial) {
      m.update_graphics(switched);
      m.ega_serial = serial;
      changed = true;
    }
  } else if (switched || std::memcmp(state.text, m.text_shown.data(), m.text_shown.size()) != 0 ||
             state.cursor_row != m.cursor_row || state.cursor_column != m.cursor_column ||
             state.cursor_visible != m.cursor_visible) {
    m.update_text(state);
    std::memcpy(m.text_shown.data(), state.text, m.text_shown.size());
    m.cursor_row = state.cursor_row;
    m.cursor_column = state.cursor_column;
    m.cursor_visible = state.cursor_visible;
    changed = true;
  }
  if (changed) {
    m.draw();
    ++m.draws;
  }
}

void SdlWindow::poll() {
  Impl& m = *impl_;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
        if (std::uint16_t w = bios_key_word(e.key.keysym.sym, e.key.keysym.mod)) pc::bios_keyboard_push(w);
        break;
      case SDL_MOUSEMOTION:
        m.feed_pointer(e.motion.x, e.motion.y, e.motion.state);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int x, y;
        std::uint32_t buttons = SDL_GetMouseState(&x, &y);
        m.feed_pointer(e.button.x, e.button.y, buttons);
        break;
      }
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) m.draw();
        break;
      default:
        // Closing the window does not end the door: a DOS door has no such
        // way out, and the board expects the door to end the call itself.
        break;
    }
  }
}

unsigned long SdlWindow::draws() const { return impl_->draws; }

}  // namespace host

#endif
