// The door's web page in Debian's Chromium (headless, driven by
// tests/web/drive_page.js through playwright-core): the page comes from the
// door's own port, shows the door's screens and takes the caller's keys and
// clicks.
#include <stdio.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/rgb_picture.h"
#include "tests/support/serve_caller.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Runs the page driver with `steps` against `url`; its output, and its exit
// status in `status`.
std::string drive_page(const std::string& url, const std::vector<std::string>& steps, int& status) {
  std::string command = "PLAYWRIGHT_CORE='" QUELLIX_BINARY_DIR "/web-test-packages/node_modules/playwright-core' "
                        "timeout 120 node '" QUELLIX_SOURCE_DIR "/tests/web/drive_page.js' '" + url + "' '" +
                        testing::TempDir() + "'";
  for (const std::string& step : steps) command += " '" + step + "'";
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  while (p && fgets(buffer, sizeof buffer, p)) out += buffer;
  status = p ? pclose(p) : -1;
  return out;
}

struct Metrics {
  double cell_width = 0, cell_height = 0, left = 0, top = 0;
  double picture_left = 0, picture_top = 0, picture_width = 0, picture_height = 0;
};
bool read_metrics(const std::string& out, Metrics& m) {
  const std::size_t at = out.find("metrics ");
  if (at == std::string::npos) return false;
  std::istringstream in(out.substr(at + 8));
  return static_cast<bool>(in >> m.cell_width >> m.cell_height >> m.left >> m.top >> m.picture_left >>
                           m.picture_top >> m.picture_width >> m.picture_height);
}

// Pixels of `colour` in the cells of `row`, columns `first` to `last`
// (1-based, as the door's ESC [ row ; column H counts).
int in_cells(const RgbPicture& shot, const Metrics& m, int row, int first, int last, std::uint32_t colour) {
  const int x0 = static_cast<int>(m.left + (first - 1) * m.cell_width);
  const int x1 = static_cast<int>(m.left + last * m.cell_width) - 1;
  const int y0 = static_cast<int>(m.top + (row - 1) * m.cell_height);
  const int y1 = static_cast<int>(m.top + row * m.cell_height) - 1;
  return shot.count(x0, y0, x1, y1, colour);
}

std::string door_url(Door& door) {
  std::smatch m;
  const std::string said = door.read_error_until("waiting for a caller on [0-9.]+:[0-9]+\n");
  if (!std::regex_search(said, m, std::regex("waiting for a caller on ([0-9.]+:[0-9]+)"))) return "";
  return "http://" + m[1].str() + "/";
}

constexpr std::uint32_t RED = 0xAA0000, LIGHT_GREEN = 0x55FF55;

TEST(WebPage, ShowsTheNoticeInItsColoursAtItsCellsAndAKeyEndsTheDoor) {
  Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "ws-listen:127.0.0.1:0"}, {"DOORKIT_GRAPHICS", "none"}});
  const std::string url = door_url(door);
  ASSERT_FALSE(url.empty()) << door.errors;
  int status = -1;
  const std::string out = drive_page(url,
                                     {"wait-text:Please try again later!", "wait-title:Quellix v1.1", "metrics",
                                      "screenshot:notice", "type:x", "wait-ended", "screenshot:ended"},
                                     status);
  ASSERT_EQ(status, 0) << out;
  Metrics m;
  ASSERT_TRUE(read_metrics(out, m)) << out;
  const RgbPicture shot = read_png(testing::TempDir() + "notice.png");
  ASSERT_GT(shot.width, 0);
  // Row 9: "Sorry... " from column 25, then the caller's name. Text is
  // smoothed, so only its stems are the colour itself.
  EXPECT_GT(in_cells(shot, m, 9, 25, 32, LIGHT_GREEN), 15);
  EXPECT_EQ(in_cells(shot, m, 9, 25, 32, RED), 0);
  EXPECT_GT(in_cells(shot, m, 9, 34, 44, RED), 15);
  EXPECT_EQ(in_cells(shot, m, 9, 34, 44, LIGHT_GREEN), 0);
  // Nothing drawn before "Sorry", nor between it and the name.
  EXPECT_EQ(in_cells(shot, m, 9, 1, 24, LIGHT_GREEN) + in_cells(shot, m, 9, 1, 24, RED), 0);
  EXPECT_EQ(in_cells(shot, m, 9, 33, 33, LIGHT_GREEN) + in_cells(shot, m, 9, 33, 33, RED), 0);
  EXPECT_EQ(door.wait_exit(), 'x') << door.errors;
  // The door cleared the caller's screen as it ended.
  const RgbPicture ended = read_png(testing::TempDir() + "ended.png");
  EXPECT_EQ(in_cells(ended, m, 9, 25, 44, LIGHT_GREEN) + in_cells(ended, m, 9, 25, 44, RED), 0);
}

// The page from quellix-serve: the caller types a name in it and gets a
// Quellix of their own, which greets them by it.
TEST(WebPage, OnTheDoorServerTheCallerNamesThemselvesAndGetsADoorOfTheirOwn) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--ws", "127.0.0.1:0"},
                     {QUELLIX_BINARY_DIR "/quellix", QUELLIX_SOURCE_DIR "/examples/systemd/server/quellix.cfg"});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  int status = -1;
  const std::string out = drive_page("http://127.0.0.1:" + std::to_string(serve.port("ws")) + "/",
                                     {"wait-text:Please enter your name:", "type:Web Caller", "press:Enter",
                                      "wait-text:Sorry... Web Caller", "wait-title:Quellix v1.1", "type:x",
                                      "wait-ended"},
                                     status);
  ASSERT_EQ(status, 0) << out << serve.process().errors;
  EXPECT_NE(serve.log_until("door ended").find("(\"Web Caller\") status 120"), std::string::npos)
      << serve.process().errors;
}

// The scene's "Yes" button: 90 x 24 pixels at (60, 180), host command "Y^M".
TEST(WebPage, ShowsTheRipscripScreenAndAClickOnAButtonSendsItsText) {
  const std::string config = testing::TempDir() + "fullrip.cfg";
  std::ofstream(config) << "GAP\r\n" QUELLIX_SOURCE_DIR "/examples/remote\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nFULLRIP\r\n";
  Door door(QUELLIX_BINARY_DIR "/window_test_door", {config},
            {{"DOORKIT_COM1", "ws-listen:127.0.0.1:0"},
             {"DOORKIT_GRAPHICS", "none"},
             {"WINDOW_DOOR_FIELDS", "0"},
             {"WINDOW_DOOR_SCENE", "examples/rip/buttons.rip"}},
            QUELLIX_SOURCE_DIR);
  const std::string url = door_url(door);
  ASSERT_FALSE(url.empty()) << door.errors;
  int status = -1;
  const std::string out =
      drive_page(url, {"wait-graphics", "metrics", "screenshot:scene", "click:105,192", "type:q", "wait-ended"}, status);
  ASSERT_EQ(status, 0) << out;
  Metrics m;
  ASSERT_TRUE(read_metrics(out, m)) << out;
  const RgbPicture shot = read_png(testing::TempDir() + "scene.png");
  ASSERT_GT(shot.width, 0);
  // The scene's blue background fills the picture; the button's face is grey.
  const auto at = [&](int x, int y) {
    return shot.at(static_cast<int>(m.picture_left + (x + 0.5) * m.picture_width / 640),
                   static_cast<int>(m.picture_top + (y + 0.5) * m.picture_height / 350));
  };
  EXPECT_EQ(at(600, 300), 0x0000AAu);
  EXPECT_EQ(at(5, 340), 0x0000AAu);
  EXPECT_EQ(at(140, 198), 0xAAAAAAu);
  door.read_error_until("key q\n");
  EXPECT_NE(door.errors.find("key Y\nkey \r\nkey q\n"), std::string::npos) << door.errors;
  EXPECT_EQ(door.wait_exit(), 0);
}

}  // namespace
