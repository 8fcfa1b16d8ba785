// The graphics window under a real X server (Xvfb) driven by xdotool: quick
// clicks reach the door's mouse fields, and a click lands on the EGA row
// drawn under the pointer. And the sixel view in a real terminal, Debian's
// xterm as a VT340, compared pixel for pixel with the PNG of the scene.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/support/door_process.h"
#include "tests/support/isolation.h"

using namespace testing_support;

namespace {

bool have(const char* program) { return output_of(std::string("command -v ") + program).size() > 0; }

std::string local_rip_config() {
  const std::string path = testing::TempDir() + "window-" + std::to_string(getpid()) + ".cfg";
  std::ofstream(path) << "GAP\r\nexamples\\dropfiles\\gap\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nFULLRIP\r\n";
  return path;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WindowUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ASSERT_EQ(pipe(keyboard), 0);
    Environment env{{"DISPLAY", display.name()}, {"DOORKIT_GRAPHICS", "sdl"}};
    if (!scene.empty()) env.emplace_back("WINDOW_DOOR_SCENE", scene);
    door = std::make_unique<Door>(QUELLIX_BINARY_DIR "/window_test_door", std::vector<std::string>{local_rip_config(), "LOCAL"},
                                  env, QUELLIX_BINARY_DIR, -1, keyboard[0]);  // where ZYNRIP.FNT is
    close(keyboard[0]);
    type("Sam Sysop\n");
    ASSERT_NE(door->read_error_until("fields ready", 10s).find("fields ready"), std::string::npos) << door->errors;
    window = display.xdotool("search --sync --pid " + std::to_string(door->pid));
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    // Let the door reach its wait (the pointer is shown only there).
    usleep(500 * 1000);
  }
  void TearDown() override {
    if (keyboard[1] >= 0) close(keyboard[1]);
  }
  void type(const std::string& s) { ASSERT_EQ(write(keyboard[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Waits until the door has reported `n` keys in all, for 10 s at most.
  void wait_for_keys(int n) {
    door->errors += receive_until(
        door->error_fd, [&](const std::string& s) { return count_of(door->errors + s, "key ") >= n; }, 10s);
  }
  // Ends the door and returns every key it reported.
  std::string keys_reported() {
    type("q");
    door->read_error_until("key q", 10s);
    return door->errors;
  }
  VirtualDisplay display;
  std::string scene;  // shown before the fields, when set
  int keyboard[2] = {-1, -1};
  std::unique_ptr<Door> door;
  std::string window;
};

}  // namespace

TEST_F(WindowUnderX, EveryQuickClickActivatesTheField) {
  const std::string geometry = display.xdotool("getwindowgeometry " + window);
  EXPECT_NE(geometry.find("1280x960"), std::string::npos) << geometry;
  // xdotool sends each press and its release together.
  display.xdotool("mousemove --window " + window + " 640 700 click --repeat 10 --delay 150 1");
  wait_for_keys(10);
  const std::string keys = keys_reported();
  EXPECT_EQ(count_of(keys, "key B"), 10) << keys;
  EXPECT_EQ(count_of(keys, "key A"), 0) << keys;
}

// 960 window rows show 350: window row 274 shows EGA row 100 (its centre,
// 274.5 * 350 / 960 = 100.08), which the truncated 274 * 350 / 960 = 99.9
// would put in the field above.
TEST_F(WindowUnderX, AClickLandsOnTheRowDrawnUnderIt) {
  int clicks = 0;
  for (int y : {273, 274}) {
    display.xdotool("mousemove --window " + window + " 320 " + std::to_string(y) + " click 1");
    wait_for_keys(++clicks);
  }
  const std::string keys = keys_reported();
  const std::size_t a = keys.find("key A"), b = keys.find("key B");
  ASSERT_NE(a, std::string::npos) << keys;
  ASSERT_NE(b, std::string::npos) << keys;
  EXPECT_LT(a, b) << keys;
  EXPECT_EQ(count_of(keys, "key "), 3) << keys;
}

namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Rgb read_png(const std::string& path) {
  Rgb image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    image.pixels.push_back(static_cast<std::uint32_t>(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]));
  return image;
}

// An X window dump (xwd) of 32-bit pixels, as the X server wrote it.
Rgb read_xwd(const std::string& path) {
  Rgb image;
  std::ifstream in(path, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto word = [&d](std::size_t i) {
    const auto* b = reinterpret_cast<const unsigned char*>(d.data()) + i * 4;
    return static_cast<std::uint32_t>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  };
  if (d.size() < 100 || word(11) != 32) return image;  // bits per pixel
  const std::uint32_t header = word(0), width = word(4), height = word(5), lsb_first = word(7) == 0,
                      line = word(12), colours = word(19);
  const std::size_t start = header + colours * 12;
  if (d.size() < start + static_cast<std::size_t>(line) * height) return image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + start + y * line + x * 4;
      const std::uint32_t v = lsb_first ? (p[2] << 16 | p[1] << 8 | p[0]) : (p[1] << 16 | p[2] << 8 | p[3]);
      image.pixels.push_back(v & 0xFFFFFF);
    }
  return image;
}

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 4) return false;
  return true;
}

int picture_to_ega(int pos, int picture, int ega) { return static_cast<int>((2LL * pos + 1) * ega / (2LL * picture)); }

}  // namespace

// The door on xterm -ti vt340, with DOORKIT_GRAPHICS=sixel or by xterm's
// own device attributes, shows the scene over all rows but the status
// line's two; every pixel of that picture is the PNG's pixel its centre
// falls on, and the status line is text below.
class SixelInXterm : public ::testing::TestWithParam<const char*> {};

TEST_P(SixelInXterm, TheTerminalShowsThePngsPixelsScaledAndTheStatusLineBelow) {
  if (!have("Xvfb") || !have("xdotool") || !have("xterm") || !have("xwd")) GTEST_SKIP() << "needs Xvfb, xdotool, xterm, xwd";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty());
  const std::string scene = QUELLIX_SOURCE_DIR "/examples/rip/shapes.rip";
  const std::string stem = testing::TempDir() + "sixel-" + std::to_string(getpid());
  ASSERT_EQ(std::system((QUELLIX_BINARY_DIR "/quellix-render --rip " + scene + " " + stem + ".png").c_str()), 0);
  const Rgb expected = read_png(stem + ".png");
  ASSERT_EQ(expected.width, 640);

  const pid_t xterm = fork();
  if (xterm == 0) {
    if (chdir(QUELLIX_BINARY_DIR) != 0) _exit(126);
    setenv("DISPLAY", display.name().c_str(), 1);
    const std::string config = local_rip_config();
    // No DISPLAY for the door: it would open a window instead of asking.
    execlp("xterm", "xterm", "-ti", "vt340", "-geometry", "80x25", "-e", "env", "-u", "DISPLAY",
           "DOORKIT_SCREEN=terminal", GetParam(), ("WINDOW_DOOR_SCENE=" + scene).c_str(),
           ("WINDOW_DOOR_LOG=" + stem + ".log").c_str(),
           "./window_test_door", config.c_str(), "LOCAL", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string window = display.xdotool("search --sync --class xterm");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty());
  // Keys go to the window under the pointer (there is no window manager).
  display.xdotool("mousemove --window " + window + " 100 100");
  usleep(300 * 1000);
  display.xdotool("type Sam");
  display.xdotool("key Return");
  const std::string log_path = stem + ".log";
  const auto log_shows = [&](const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      std::ifstream log_file(log_path);
      const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
      if (log.find(text) != std::string::npos || std::chrono::steady_clock::now() >= end) return log;
      usleep(20 * 1000);
    }
  };
  ASSERT_NE(log_shows("fields ready").find("fields ready"), std::string::npos);
  // The terminal draws the picture some time after the door sent it: the
  // window is dumped until it shows all of it, or for 20 s.
  const std::string dump = stem + ".xwd";
  Rgb shot;
  int wrong = -1, lit = 0, width = 0, height = 0;
  // The dump holds the window's 1-pixel border and xterm's 2-pixel inner one
  // around 80 x 25 cells.
  const int origin = 3;
  for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    ASSERT_EQ(std::system(("DISPLAY=" + display.name() + " xwd -silent -id " + window + " > " + dump).c_str()), 0);
    shot = read_xwd(dump);
    const int cell_width = (shot.width - 2 * origin) / 80, cell_height = (shot.height - 2 * origin) / 25;
    ASSERT_GT(cell_width, 0);
    ASSERT_GT(cell_height, 0);
    width = 80 * cell_width;
    height = 23 * cell_height;
    wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        wrong += !near(shot.at(origin + x, origin + y),
                       expected.at(picture_to_ega(x, width, 640), picture_to_ega(y, height, 350)));
    // The status line's rows are text: mostly the terminal's background with
    // some glyph pixels, unlike any row of the picture above.
    lit = 0;
    for (int y = height; y < height + 2 * cell_height; ++y)
      for (int x = 0; x < width; ++x) lit += shot.at(origin + x, origin + y) != shot.at(origin, origin + height);
    if (wrong == 0 && lit > 0) break;
    usleep(200 * 1000);
  }
  int shown = 0;
  for (int y = 0; y < height && shown < 3; ++y)
    for (int x = 0; x < width && shown < 3; ++x) {
      const std::uint32_t want = expected.at(picture_to_ega(x, width, 640), picture_to_ega(y, height, 350));
      if (!near(shot.at(origin + x, origin + y), want) && ++shown)
        ADD_FAILURE() << "picture pixel " << x << "," << y << std::hex << " shows " << shot.at(origin + x, origin + y)
                      << " not " << want;
    }
  EXPECT_EQ(wrong, 0) << "of " << width << " x " << height << " pixels, screenshot " << dump;
  EXPECT_GT(lit, 0);

  // Clicks on the picture reach the door's mouse fields through the
  // terminal's SGR mouse reports: "A" above EGA row 100, "B" below.
  display.xdotool("mousemove --window " + window + " 200 40 click 1");
  log_shows("key A");
  display.xdotool("mousemove --window " + window + " 200 250 click 1");
  log_shows("key B");
  display.xdotool("type q");
  const std::string log = log_shows("key q");
  kill(xterm, SIGTERM);
  waitpid(xterm, nullptr, 0);
  EXPECT_NE(log.find("key A\nkey B\nkey q"), std::string::npos) << log;
  if (!HasFailure())
    for (const char* kind : {".png", ".xwd", ".log"}) std::remove((stem + kind).c_str());
}

static std::string graphics_name(const ::testing::TestParamInfo<const char*>& param) {
  return param.index == 0 ? "Forced" : "AskedOfTheTerminal";
}

INSTANTIATE_TEST_SUITE_P(Graphics, SixelInXterm, ::testing::Values("DOORKIT_GRAPHICS=sixel", "DOORKIT_GRAPHICS="),
                         graphics_name);

TEST_F(WindowUnderX, TitleIsTheDoorsName) {
  EXPECT_EQ(display.xdotool("getwindowname " + window), "Window Door\n");
}

// The window shows the EGA screen stretched over all of its 1280 x 960
// pixels, each the picture's pixel its centre falls on (where a click
// there lands): exactly the PNG of the same scene.
class WindowWithScene : public WindowUnderX {
 protected:
  void SetUp() override {
    scene = QUELLIX_SOURCE_DIR "/examples/rip/shapes.rip";
    WindowUnderX::SetUp();
  }
};

TEST_F(WindowWithScene, TheWindowShowsThePngsPixelsScaled) {
  if (!have("xwd")) GTEST_SKIP() << "needs xwd";
  const std::string stem = testing::TempDir() + "window-shot-" + std::to_string(getpid());
  ASSERT_EQ(std::system((QUELLIX_BINARY_DIR "/quellix-render --rip " + scene + " " + stem + ".png").c_str()), 0);
  const Rgb expected = read_png(stem + ".png");
  ASSERT_EQ(expected.width, 640);
  // Until the window has drawn the whole scene, 5 s at most.
  int wrong = -1;
  Rgb shot;
  for (int look = 0; look < 25 && wrong != 0; ++look) {
    if (look > 0) usleep(200 * 1000);
    ASSERT_EQ(std::system(("DISPLAY=" + display.name() + " xwd -silent -id " + window + " > " + stem + ".xwd").c_str()), 0);
    shot = read_xwd(stem + ".xwd");
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 960);
    wrong = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        wrong += shot.at(x, y) != expected.at(picture_to_ega(x, 1280, 640), picture_to_ega(y, 960, 350));
  }
  EXPECT_EQ(wrong, 0) << "of 1280 x 960 window pixels, screenshot " << stem << ".xwd";
  keys_reported();
  if (!HasFailure())
    for (const char* kind : {".png", ".xwd"}) std::remove((stem + kind).c_str());
}

// On a desktop (DISPLAY set, DOORKIT_GRAPHICS not) the window is for the
// RIPscrip screen: a door in text mode loads no window module and opens no
// window; one that switches to graphics opens it then.
TEST(WindowOnADesktop, OpensForGraphicsAndNotForText) {
  if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  const struct {
    const char* emulation;
    bool window;
  } cases[] = {{"ANSI", false}, {"FULLRIP", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emulation);
    const std::string config = testing::TempDir() + "desktop-" + c.emulation + ".cfg";
    std::ofstream(config) << "GAP\r\nexamples\\dropfiles\\gap\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\n"
                          << c.emulation << "\r\n";
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Door door(QUELLIX_BINARY_DIR "/quellix", {config, "LOCAL"}, {{"DISPLAY", display.name()}},
              QUELLIX_BINARY_DIR, ends[1]);  // where ZYNRIP.FNT is
    close(ends[1]);
    const auto window_module_mapped = [&] {
      std::ifstream maps("/proc/" + std::to_string(door.pid) + "/maps");
      const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
      return text.find("quellix-window.so") != std::string::npos;
    };
    // The machine is wired once the door asks for the sysop's name.
    receive_until(ends[0], [](const std::string& s) { return s.find("Please enter your name: ") != std::string::npos; });
    EXPECT_FALSE(window_module_mapped());
    ASSERT_EQ(write(ends[0], "Sam Sysop\n", 10), 10);
    if (c.window) {
      EXPECT_FALSE(display.xdotool("search --sync --pid " + std::to_string(door.pid)).empty());
      EXPECT_TRUE(window_module_mapped());
    } else {
      usleep(500 * 1000);  // the notice is up and the door waits
      EXPECT_FALSE(window_module_mapped());
      EXPECT_EQ(display.xdotool("search --pid " + std::to_string(door.pid)), "");
    }
    ASSERT_EQ(write(ends[0], "x", 1), 1);
    EXPECT_EQ(door.exit_status(), 'x');
    close(ends[0]);
  }
}
