// The sysop's own terminal is asked for its device attributes as the door
// starts, without waiting: the answer, whenever it comes, decides between
// the sixel view of the RIPscrip screen and the text view with its note,
// and never reaches the door as keys.
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PtySession;

constexpr const char* kVt340 = "\x1b[?63;1;2;3;4;6;8;9;15;16;18;21;22;28;29c";  // 4: sixel
constexpr const char* kVt220 = "\x1b[?62;1;2;6;8;9;15;22c";

class SixelProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(config_) << "GAP\r\n" QUELLIX_SOURCE_DIR
                              "/examples/dropfiles/gap\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nFULLRIP\r\n";
  }
  void TearDown() override {
    std::remove(config_.c_str());
    std::remove(log_.c_str());
  }
  // The mouse-field door of the window tests, on the pty, with no display
  // to open a window on; `answer` is the terminal's reply to the query.
  std::unique_ptr<PtySession> start(const char* answer, const char* graphics = "") {
    auto session = PtySession::run(QUELLIX_BINARY_DIR "/window_test_door", {config_, "LOCAL"},
                                   {{"DOORKIT_SCREEN", "terminal"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                    {"DOORKIT_GRAPHICS", graphics}, {"WINDOW_DOOR_LOG", log_}});
    if (session) session->answer_device_attributes(answer);
    return session;
  }
  std::string keys_logged() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Ends the door with "q": the only key it got besides the name.
  void quit(PtySession& session) {
    session.write("q");
    const auto status = session.wait_exit(10s);
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(keys_logged(), "fields ready\nkey q\n");
  }
  static bool shows_sixel(const PtySession& s) { return s.output().find("\x1bP") != std::string::npos; }
  static bool shows_note(const PtySession& s) {
    return s.row_text(24).find("The graphics screen is active") != std::string::npos;
  }

  const std::string config_ = testing::TempDir() + "sixel-probe-" + std::to_string(getpid()) + ".cfg";
  const std::string log_ = testing::TempDir() + "sixel-probe-" + std::to_string(getpid()) + ".log";
};

// DOORKIT_GRAPHICS=none asks nothing and keeps the text view.
TEST_F(SixelProbe, TheAnswerBeforeTheGraphicsScreenDecidesTheView) {
  const struct {
    const char* answer;
    const char* graphics;
    bool sixel;
  } terminals[] = {{kVt340, "", true}, {kVt220, "", false}, {kVt340, "none", false}};
  for (const auto& [answer, graphics, sixel] : terminals) {
    SCOPED_TRACE(std::string(answer + 1) + " DOORKIT_GRAPHICS=" + graphics);
    auto s = start(answer, graphics);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("Please enter your name")) << s->screen_text();
    s->write("Sam\r");
    ASSERT_TRUE(s->wait_until([&] { return keys_logged().find("fields ready") != std::string::npos; }));
    if (sixel) {
      EXPECT_TRUE(s->wait_until([&] { return shows_sixel(*s); })) << s->screen_text();
      EXPECT_FALSE(shows_note(*s)) << s->screen_text();
    } else {
      EXPECT_TRUE(s->wait_until([&] { return shows_note(*s); })) << s->screen_text();
      s->pump(300ms);
      EXPECT_FALSE(shows_sixel(*s));
    }
    EXPECT_EQ(s->output().find("\x1b[c") != std::string::npos, *graphics == 0);
    quit(*s);
  }
}

// A terminal that answers late, in two pieces, while the graphics screen is
// already up under the note: the picture replaces the note then.
TEST_F(SixelProbe, ALateAnswerSwitchesTheGraphicsScreenToSixel) {
  auto s = start("");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Please enter your name")) << s->screen_text();
  s->write("Sam\r");
  ASSERT_TRUE(s->wait_until([&] { return shows_note(*s); })) << s->screen_text();
  s->pump(300ms);
  ASSERT_FALSE(shows_sixel(*s));
  const std::string answer = kVt340;
  s->write(answer.substr(0, 9));
  s->pump(100ms);
  s->write(answer.substr(9));
  EXPECT_TRUE(s->wait_until([&] { return shows_sixel(*s); })) << s->screen_text();
  quit(*s);
}

// A terminal that reports pixel sizes no cell can have (fewer pixels than
// cells, or 65535 x 65535) gets the picture in cells of the usual size: the
// door shows it, stays small and ends as it should.
TEST_F(SixelProbe, ATerminalsOddPixelSizesNeitherCrashNorSwellTheDoor) {
  const struct {
    unsigned short x_pixels, y_pixels;
  } reports[] = {{50, 20}, {1, 1}, {65535, 65535}};
  for (const auto& report : reports) {
    SCOPED_TRACE(std::to_string(report.x_pixels) + " x " + std::to_string(report.y_pixels) + " pixels");
    const std::string config = config_, log = log_;
    auto s = PtySession::run_function(
        [&] {
          winsize size{30, 100, report.x_pixels, report.y_pixels};
          ioctl(STDIN_FILENO, TIOCSWINSZ, &size);
          execl(QUELLIX_BINARY_DIR "/window_test_door", "window_test_door", config.c_str(), "LOCAL",
                static_cast<char*>(nullptr));
          return 127;
        },
        {{"DOORKIT_SCREEN", "terminal"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DOORKIT_GRAPHICS", "sixel"},
         {"WINDOW_DOOR_LOG", log}},
        30, 100);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("Please enter your name")) << s->screen_text();
    s->write("Sam\r");
    ASSERT_TRUE(s->wait_until([&] { return shows_sixel(*s); })) << s->output().substr(0, 2000);
    std::ifstream status("/proc/" + std::to_string(s->pid()) + "/status");
    long peak_kb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) peak_kb = std::stol(line.substr(6));
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 200 * 1024) << "resident memory at its peak, KiB";
    quit(*s);
    std::remove(log_.c_str());
  }
}

}  // namespace
