// DOORKIT_RECORD end to end: a telnet caller on a UTF-8 terminal reports a
// 100 x 30 window and hangs up after the notice; the recording's header has
// that size, and replayed through libvterm its last screen is the door's
// screen as the sysop saw it. Debian's asciinema plays it.
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/utf8.h"
#include "tests/support/caller_terminal.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using testing_support::receive_until;

// The text of a JSON string starting at `text[at]` (its opening quote).
std::string json_text(const std::string& text, std::size_t at) {
  std::string out;
  for (std::size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == 'u') {
      out += host::utf8_encode(static_cast<char32_t>(std::stoul(text.substr(i + 1, 4), nullptr, 16)));
      i += 4;
    } else {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    }
  }
  return out;
}

struct Cast {
  int width = 0, height = 0;
  std::vector<std::pair<double, std::string>> output;
};

Cast read_cast(const std::string& path) {
  Cast cast;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::smatch m;
  if (std::regex_search(line, m, std::regex("\"width\": ([0-9]+), \"height\": ([0-9]+)"))) {
    cast.width = std::stoi(m[1]);
    cast.height = std::stoi(m[2]);
  }
  while (std::getline(in, line)) {
    const std::size_t kind = line.find(", \"o\", ");
    if (kind == std::string::npos) continue;
    cast.output.emplace_back(std::stod(line.substr(1, kind - 1)), json_text(line, kind + 7));
  }
  return cast;
}

TEST(Recording, ReplayedItEndsOnTheDoorsScreen) {
  const std::string cast_path = testing::TempDir() + "session_" + std::to_string(getpid()) + ".cast";
  // The example call, its drop file named by its full path.
  const std::string config = testing::TempDir() + "recording_" + std::to_string(getpid()) + ".cfg";
  std::ofstream(config) << "GAP\r\n" QUELLIX_SOURCE_DIR "/examples/remote\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  auto sysop = testing_support::PtySession::run(
      QUELLIX_BINARY_DIR "/quellix", {config},
      {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,charset=auto"},
       {"DOORKIT_RECORD", cast_path},
       {"DOORKIT_SCREEN", "terminal"},
       {"DOORKIT_GRAPHICS", "none"}});
  ASSERT_TRUE(sysop);
  const int fd = testing_support::connect_to_door_on(*sysop);
  ASSERT_GE(fd, 0);
  // The client's window size at once, as telnet clients send it.
  const std::string naws("\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0", 12);
  ASSERT_EQ(::write(fd, naws.data(), naws.size()), static_cast<ssize_t>(naws.size()));
  testing_support::CallerTerminal caller(fd, true, 30, 100);
  std::string got;
  while (got.find("Test BBS") == std::string::npos) {
    const std::string piece = receive_until(fd, [](const std::string& s) { return !s.empty(); }, 5s);
    if (piece.empty()) break;
    // Telnet's opening is for the client, not its screen.
    std::string shown;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (static_cast<unsigned char>(piece[i]) == 0xFF && i + 2 < piece.size()) {
        i += 2;
      } else {
        shown += piece[i];
      }
    }
    caller.feed(shown);
    got += piece;
  }
  ASSERT_TRUE(sysop->wait_for_text("Test BBS")) << sysop->screen_text() << "\n---\n" << got;
  receive_until(fd, [](const std::string&) { return false; }, 300ms);
  std::vector<std::string> door_screen;
  for (int row = 0; row < 23; ++row) {
    std::string text;
    for (int column = 0; column < 80; ++column) text += sysop->cell(row, column).text;
    door_screen.push_back(text);
  }
  close(fd);  // the caller hangs up: nothing more goes out
  const auto status = sysop->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);

  const Cast cast = read_cast(cast_path);
  EXPECT_EQ(cast.width, 100);
  EXPECT_EQ(cast.height, 30);
  ASSERT_FALSE(cast.output.empty());
  VTerm* vt = vterm_new(cast.height, cast.width);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  double last = 0;
  for (const auto& [at, text] : cast.output) {
    EXPECT_GE(at, last) << "events in order";
    last = at;
    vterm_input_write(vt, text.data(), text.size());
  }
  for (int row = 0; row < 23; ++row) {
    std::string text;
    for (int column = 0; column < 80; ++column) {
      VTermScreenCell c{};
      vterm_screen_get_cell(screen, VTermPos{row, column}, &c);
      text += c.chars[0] == 0 ? " " : host::utf8_encode(c.chars[0]);
    }
    EXPECT_EQ(text, door_screen[static_cast<std::size_t>(row)]) << "row " << row + 1;
  }
  vterm_free(vt);

  // Debian's player shows it too (tools/install-deps.sh installs it).
  struct stat player {};
  if (stat("/usr/bin/asciinema", &player) == 0) {
    auto play = testing_support::PtySession::run("/usr/bin/asciinema", {"play", "-s", "20", cast_path}, {}, 30, 100);
    ASSERT_TRUE(play);
    EXPECT_TRUE(play->wait_for_text("Please try again later!", 10s)) << play->screen_text();
    const auto played = play->wait_exit(10s);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->code, 0);
  } else {
    ADD_FAILURE() << "asciinema is not installed (tools/install-deps.sh)";
  }
  unlink(cast_path.c_str());
  unlink(config.c_str());
}

}  // namespace
