// What the sysop sees on their terminal while a door starts: a line that
// waits for its caller says so on the screen, and a start-up error stays
// readable once the door has ended.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using testing_support::PtySession;

// A remote configuration that works from any current folder.
std::string remote_config() {
  const std::string path = testing::TempDir() + "quellix-notice-" + std::to_string(getpid()) + ".cfg";
  std::ofstream(path) << "GAP\r\n" QUELLIX_SOURCE_DIR "/examples/remote\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  return path;
}

// The notice stays on the screen while the door waits, long after the
// door's first screen would have covered a line on standard error; it goes
// once the caller is there.
TEST(SysopNotice, WaitingLineIsOnTheSysopsScreenUntilTheCallerComes) {
  const struct {
    const char* wiring;
    const char* notice;
  } lines[] = {
      {"tcp-listen:127.0.0.1:0,raw", "COM1: waiting for a caller on (127\\.0\\.0\\.1:[0-9]+)"},
      {"pty", "COM1: (/dev/pts/[0-9]+)"},
  };
  for (const auto& [wiring, notice] : lines) {
    SCOPED_TRACE(wiring);
    auto sysop = PtySession::run(QUELLIX_BINARY_DIR "/quellix", {remote_config()},
                                 {{"DOORKIT_COM1", wiring}, {"DOORKIT_SCREEN", "terminal"}});
    ASSERT_TRUE(sysop);
    const std::regex on_screen(notice);
    ASSERT_TRUE(sysop->wait_until([&] { return std::regex_search(sysop->screen_text(), on_screen); }))
        << sysop->screen_text();
    sysop->pump(std::chrono::milliseconds(500));
    std::smatch m;
    const std::string screen = sysop->screen_text();
    ASSERT_TRUE(std::regex_search(screen, m, on_screen)) << screen;
    const int caller = std::string(wiring) == "pty" ? open(m[1].str().c_str(), O_RDWR | O_NOCTTY)
                                                   : testing_support::connect_to(m[1].str());
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(sysop->wait_for_text("Sorry... Jane Caller"));
    EXPECT_TRUE(sysop->wait_until([&] { return !std::regex_search(sysop->screen_text(), on_screen); }));
    ASSERT_EQ(write(caller, "x", 1), 1);
    const auto status = sysop->wait_exit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 'x');
    close(caller);
  }
}

}  // namespace
