#include "host/presenters/sdl_window.h"

#include <gtest/gtest.h>

#include "platform/devices.h"
#include "platform/graphics.h"
#include "platform/pointer.h"
#include "tests/support/fake_machine.h"

// Window rows whose pixel centre falls past a screen row boundary: the
// click lands on the row drawn there, one below the truncated product.
TEST(WindowMapping, ClicksMapToThePixelDrawnUnderThem) {
  struct Case {
    bool graphics;
    int wx, wy, width, height;
    int x, y;
  } cases[] = {
      {true, 0, 0, 640, 480, 0, 0},          {true, 639, 479, 640, 480, 639, 349},
      {true, 0, 11, 640, 480, 0, 8},         // 11 * 350 / 480 = 8.02, centre 8.39
      {true, 0, 48, 640, 480, 0, 35},        // 48 * 350 / 480 = 35.0
      {true, 0, 102, 640, 480, 0, 74},       // 102 * 350 / 480 = 74.4, centre 74.7
      {true, 0, 104, 640, 480, 0, 76},       // 104 * 350 / 480 = 75.8, centre 76.2
      {true, 1279, 959, 1280, 960, 639, 349}, {true, -5, 2000, 640, 480, 0, 349},
      {false, 0, 0, 640, 480, 0, 0},         {false, 639, 479, 640, 480, 632, 192},
      {false, 0, 18, 640, 480, 0, 0},        {false, 0, 19, 640, 480, 0, 8},  // row 1 starts at 19.2 - 0.5
  };
  for (const Case& c : cases) {
    const host::DriverPosition p = host::pointer_position(c.graphics, c.wx, c.wy, c.width, c.height);
    EXPECT_EQ(p.x, c.x) << c.wx << "," << c.wy << " in " << c.width << "x" << c.height;
    EXPECT_EQ(p.y, c.y) << c.wx << "," << c.wy << " in " << c.width << "x" << c.height;
  }
}

#ifdef QUELLIX_HAVE_SDL2

#include <SDL.h>

#include <cstdlib>

#include "host/presenters/sdl/sdl_keys.h"

TEST(SdlKeys, KeysGiveThePcKeyboardsBiosWords) {
  struct Case {
    int key;
    unsigned mod;
    std::uint16_t word;
  } cases[] = {
      {SDLK_F1, 0, 0x3B00},         {SDLK_F10, 0, 0x4400},        {SDLK_F6, KMOD_LSHIFT, 0x5900},
      {SDLK_F9, KMOD_LALT, 0x7000}, {SDLK_HOME, 0, 0x4700},       {SDLK_UP, 0, 0x4800},
      {SDLK_LEFT, 0, 0x4B00},       {SDLK_RIGHT, 0, 0x4D00},      {SDLK_DOWN, 0, 0x5000},
      {'d', KMOD_LALT, 0x2000},     {'x', KMOD_RALT, 0x2D00},     {'a', 0, 0x1E61},
      {'a', KMOD_LSHIFT, 0x1E41},   {'a', KMOD_CAPS, 0x1E41},     {'c', KMOD_LCTRL, 0x2E03},
      {'1', 0, 0x0231},             {'1', KMOD_LSHIFT, 0x0221},   {'1', KMOD_LALT, 0x7800},
      {'/', KMOD_LSHIFT, 0x353F},   {SDLK_RETURN, 0, 0x1C0D},     {SDLK_ESCAPE, 0, 0x011B},
      {SDLK_BACKSPACE, 0, 0x0E08},  {' ', 0, 0x3920},             {SDLK_LSHIFT, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(host::bios_key_word(c.key, c.mod), c.word) << c.key << " mod " << c.mod;
}

using testing_support::mouse_call;

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    window = host::open_sdl_window(quellix_window_api(QUELLIX_WINDOW_VERSION), "Quellix test");
    if (!window) GTEST_SKIP() << "no SDL video driver available";
    sdl_window = SDL_GetWindowFromID(1);
    ASSERT_NE(sdl_window, nullptr);
    pc::install_mouse_driver();
  }
  void show_graphics() {
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    present_graphics();
  }
  void present_graphics() {
    pc::VideoState state;
    state.graphics = true;
    window->present(state);
  }
  void push_button(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(sdl_window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // What the window shows, 0xRRGGBB, and its size.
  std::vector<std::uint32_t> window_pixels() {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
    if (!surface) return {};
    width = surface->w;
    height = surface->h;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    if (SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                          SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4) != 0)
      return {};
    for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  testing_support::FakeMachine machine;
  std::unique_ptr<host::SdlWindow> window;
  SDL_Window* sdl_window = nullptr;
  int width = 0, height = 0;
};

TEST_F(SdlWindowTest, KeyEventsReachTheBiosKeyBuffer) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_F7;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.key.keysym.sym = 'q';
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  window->poll();
  REGS r{};
  r.h.ah = 0;
  int86(0x16, &r, &r);
  EXPECT_EQ(r.x.ax, 0x4100);
  r.h.ah = 0;
  int86(0x16, &r, &r);
  EXPECT_EQ(r.x.ax, 0x1071);
}

TEST_F(SdlWindowTest, MouseFeedsTheDriverInScreenCoordinates) {
  show_graphics();
  int ww, wh;
  SDL_GetWindowSize(sdl_window, &ww, &wh);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(sdl_window);
  e.motion.x = ww / 2;
  e.motion.y = wh - 1;
  e.motion.state = SDL_BUTTON_LMASK;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  window->poll();
  REGS r = mouse_call(3);
  EXPECT_EQ(r.x.bx, 0) << "buttons come from button events, not from a motion's state";
  EXPECT_EQ(r.x.cx, 320);
  EXPECT_EQ(r.x.dx, 349);
}

// A tap-to-click touchpad or `xdotool click`: press and release in one batch.
TEST_F(SdlWindowTest, APressAndReleaseInOneBatchAreBothReported) {
  show_graphics();
  push_button(SDL_MOUSEBUTTONDOWN, 40, 30);
  push_button(SDL_MOUSEBUTTONUP, 40, 30);
  push_button(SDL_MOUSEBUTTONDOWN, 40, 30);
  push_button(SDL_MOUSEBUTTONUP, 40, 30);
  window->poll();
  int ww, wh;
  SDL_GetWindowSize(sdl_window, &ww, &wh);
  for (int buttons : {1, 0, 1, 0}) {
    REGS r = mouse_call(3);
    EXPECT_EQ(r.x.bx, buttons);
    EXPECT_EQ(r.x.cx, host::window_to_screen(40, ww, 640));
    EXPECT_EQ(r.x.dx, host::window_to_screen(30, wh, 350));
  }
}

TEST_F(SdlWindowTest, ThePointerShowsExactlyWhileTheDriversCountIsZero) {
  show_graphics();
  mouse_call(0);
  window->poll();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "hidden after a reset";
  mouse_call(1);
  window->poll();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  mouse_call(2);
  mouse_call(2);
  mouse_call(1);
  present_graphics();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "two hides need two shows";
  mouse_call(1);
  window->poll();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// Each EGA row carries its number in binary across nine 8-pixel bands; every
// window row is read back from the window's surface and must be the row a
// click there maps to (480 window rows show 350: some rows are drawn twice).
TEST_F(SdlWindowTest, EveryWindowRowMapsToTheRowDrawnThere) {
  show_graphics();
  for (int y = 0; y < pc::EGA_HEIGHT; ++y)
    for (int bit = 0; bit < 9; ++bit) {
      setcolor((y >> bit) & 1 ? 15 : 0);
      line(bit * 8, y, bit * 8 + 7, y);
    }
  present_graphics();
  const std::vector<std::uint32_t> shown = window_pixels();
  ASSERT_FALSE(shown.empty());
  int wrong = 0;
  for (int wy = 0; wy < height; ++wy) {
    int drawn = 0;
    for (int bit = 0; bit < 9; ++bit) {
      const int wx = (bit * 8 + 4) * width / 640;
      if (shown[static_cast<std::size_t>(wy) * width + wx] != 0) drawn |= 1 << bit;
    }
    const int clicked = host::pointer_position(true, 0, wy, width, height).y;
    if (clicked != drawn && ++wrong <= 3)
      ADD_FAILURE() << "window row " << wy << " of " << height << " shows EGA row " << drawn << ", a click maps to "
                    << clicked;
  }
  EXPECT_EQ(wrong, 0);
}

// Only what changed is drawn again; after a text screen, a small figure and
// a resize, every window pixel is still the EGA pixel under its centre.
TEST_F(SdlWindowTest, TheWindowIsTheScreenScaledAfterEachChange) {
  const auto expect_screen_scaled = [&](const char* after) {
    const std::vector<std::uint32_t> shown = window_pixels();
    ASSERT_FALSE(shown.empty());
    const pc::EgaScreen screen = pc::ega_screen();
    int wrong = 0;
    for (int wy = 0; wy < height; ++wy)
      for (int wx = 0; wx < width; ++wx) {
        const int x = host::window_to_screen(wx, width, 640), y = host::window_to_screen(wy, height, 350);
        const std::uint32_t want = pc::ega_rgb(screen.palette[screen.pixels[y * pc::EGA_WIDTH + x]]);
        if (shown[static_cast<std::size_t>(wy) * width + wx] != want && ++wrong <= 3)
          ADD_FAILURE() << after << ": window pixel " << wx << "," << wy << " of " << width << "x" << height;
      }
  };
  std::uint8_t page[4000] = {};
  for (int i = 0; i < 2000; ++i) page[2 * i] = 'A' + i % 26, page[2 * i + 1] = 0x1E;
  pc::VideoState text;
  text.text = page;
  window->present(text);
  show_graphics();
  setfillstyle(SOLID_FILL, 4);
  bar(0, 0, 639, 349);
  present_graphics();
  expect_screen_scaled("the text screen");
  setcolor(14);
  circle(100, 60, 20);
  present_graphics();
  expect_screen_scaled("a circle");
  SDL_SetWindowSize(sdl_window, 700, 500);
  window->poll();
  setcolor(2);
  line(600, 300, 639, 349);
  present_graphics();
  expect_screen_scaled("a resize");
  EXPECT_EQ(width, 700);
}

TEST_F(SdlWindowTest, TextChangesAreDrawnEvenWhenTheCursorStays) {
  std::uint8_t page[4000] = {};
  pc::VideoState state;
  state.text = page;
  window->present(state);
  const unsigned long first = window->draws();
  window->present(state);
  EXPECT_EQ(window->draws(), first);  // nothing changed: not drawn again
  page[24 * 160] = 'S';               // a status-line cell, cursor untouched
  window->present(state);
  EXPECT_EQ(window->draws(), first + 1);
  state.cursor_visible = false;
  window->present(state);
  EXPECT_EQ(window->draws(), first + 2);
}

#endif
