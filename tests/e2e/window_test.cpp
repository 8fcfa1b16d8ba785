// The graphics window under a real X server (Xvfb) driven by xdotool: quick
// clicks reach the door's mouse fields, and a click lands on the EGA row
// drawn under the pointer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "tests/support/door_process.h"

using namespace testing_support;

namespace {

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

bool have(const char* program) { return output_of(std::string("command -v ") + program).size() > 0; }

// An X server of its own, 1400 x 1050: the window opens at twice 640 x 480.
struct VirtualDisplay {
  pid_t pid = -1;
  std::string name;
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 3);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1400x1050x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    const std::string number = receive_until(fds[0], ends_with("\n"), 10s);
    close(fds[0]);
    if (!number.empty()) name = ":" + number.substr(0, number.size() - 1);
  }
  ~VirtualDisplay() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string xdotool(const std::string& args) const { return output_of("DISPLAY=" + name + " xdotool " + args); }
};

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
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    ASSERT_EQ(pipe(keyboard), 0);
    door = std::make_unique<Door>(QUELLIX_BINARY_DIR "/window_test_door", std::vector<std::string>{local_rip_config(), "LOCAL"},
                                  Environment{{"DISPLAY", display.name}, {"DOORKIT_GRAPHICS", "sdl"}},
                                  QUELLIX_BINARY_DIR, keyboard[0]);  // where ZYNRIP.FNT is
    close(keyboard[0]);
    type("Sam Sysop\n");
    ASSERT_NE(door->read_error_until("fields ready", 10s).find("fields ready"), std::string::npos) << door->errors;
    window = display.xdotool("search --sync --name 'Window Door|Quellix'");
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    // Let the door reach its wait (the pointer is shown only there).
    usleep(500 * 1000);
  }
  void TearDown() override {
    if (keyboard[1] >= 0) close(keyboard[1]);
  }
  void type(const std::string& s) { ASSERT_EQ(write(keyboard[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Ends the door and returns every key it reported.
  std::string keys_reported() {
    type("q");
    door->read_error_until("key q", 10s);
    return door->errors;
  }
  VirtualDisplay display;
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
  usleep(500 * 1000);
  const std::string keys = keys_reported();
  EXPECT_EQ(count_of(keys, "key B"), 10) << keys;
  EXPECT_EQ(count_of(keys, "key A"), 0) << keys;
}

// 960 window rows show 350: window row 274 shows EGA row 100 (its centre,
// 274.5 * 350 / 960 = 100.08), which the truncated 274 * 350 / 960 = 99.9
// would put in the field above.
TEST_F(WindowUnderX, AClickLandsOnTheRowDrawnUnderIt) {
  for (int y : {273, 274}) {
    display.xdotool("mousemove --window " + window + " 320 " + std::to_string(y) + " click 1");
    usleep(400 * 1000);
  }
  const std::string keys = keys_reported();
  const std::size_t a = keys.find("key A"), b = keys.find("key B");
  ASSERT_NE(a, std::string::npos) << keys;
  ASSERT_NE(b, std::string::npos) << keys;
  EXPECT_LT(a, b) << keys;
  EXPECT_EQ(count_of(keys, "key "), 3) << keys;
}
