#ifdef QUELLIX_HAVE_SDL2

#include "host/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/devices.h"
#include "platform/graphics.h"
#include "platform/pointer.h"
#include "tests/support/fake_machine.h"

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

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    window = host::open_sdl_window();
    if (!window) GTEST_SKIP() << "no SDL video driver available";
    pc::install_mouse_driver();
  }
  testing_support::FakeMachine machine;
  std::unique_ptr<host::SdlWindow> window;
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
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  pc::VideoState state;
  state.graphics = true;
  window->present(state);

  SDL_Window* w = SDL_GetWindowFromID(1);
  ASSERT_NE(w, nullptr);
  int ww, wh;
  SDL_GetWindowSize(w, &ww, &wh);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = 1;
  e.motion.x = ww / 2;
  e.motion.y = wh - 1;
  e.motion.state = SDL_BUTTON_LMASK;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  window->poll();
  REGS r{};
  r.x.ax = 3;
  int86(0x33, &r, &r);
  EXPECT_EQ(r.x.bx, 1);
  EXPECT_EQ(r.x.cx, 320);
  EXPECT_EQ(r.x.dx, 349);
}

#endif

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
