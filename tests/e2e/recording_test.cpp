// DOORKIT_RECORD end to end: a telnet caller on a UTF-8 terminal reports a
// 100 x 30 window and hangs up after the notice; the recording's header has
// that size, and replayed through libvterm its last screen is the door's
// screen as the sysop saw it. Debian's asciinema plays it. The recording
// goes only where the sysop meant, keeps a caller's window reports and its
// own size within bounds, and carries none of a caller's control strings.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <filesystem>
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

using testing_support::Door;
using testing_support::Environment;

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

// A link, a pipe and another user's file at the path are refused at
// start-up, naming the path, and are left as they were.
TEST(Recording, GoesOnlyWhereTheSysopMeant) {
  const std::string folder = testing::TempDir() + "recording_places_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string target = folder + "/target";
  std::ofstream(target) << "keep me\n";
  ASSERT_EQ(symlink(target.c_str(), (folder + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0666), 0);
  const passwd* nobody = getpwnam("nobody");
  const bool can_chown = nobody && getuid() == 0;
  if (can_chown) {
    std::ofstream(folder + "/theirs") << "theirs\n";
    ASSERT_EQ(chown((folder + "/theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod((folder + "/theirs").c_str(), 0666), 0);
  }
  const struct {
    const char* name;
    const char* reason;
  } refused[] = {{"link", "it is a symbolic link"},
                 {"fifo", "it is not a regular file"},
                 {"theirs", "it belongs to another user"}};
  for (const auto& r : refused) {
    if (std::string(r.name) == "theirs" && !can_chown) continue;
    SCOPED_TRACE(r.name);
    const std::string path = folder + "/" + r.name;
    Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"DOORKIT_RECORD", path}});
    EXPECT_EQ(door.wait_exit(3s), 1) << "the door did not refuse the path";
    EXPECT_NE(door.read_error_until("\n", 1s).find("refusing to record into " + path + ": " + r.reason),
              std::string::npos)
        << door.errors;
  }
  std::ifstream kept(target);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");
  if (can_chown) {
    struct stat theirs {};
    ASSERT_EQ(stat((folder + "/theirs").c_str(), &theirs), 0);
    EXPECT_EQ(theirs.st_uid, nobody->pw_uid);
    EXPECT_EQ(theirs.st_size, 7);
  }
  std::filesystem::remove_all(folder);
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A telnet client reporting its window size every millisecond for two
// seconds adds a few resize events a second, the last size among them.
TEST(Recording, WindowReportsEveryMillisecondAddAFewResizesASecond) {
  const std::string cast = testing::TempDir() + "naws_" + std::to_string(getpid()) + ".cast";
  Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0"}, {"DOORKIT_RECORD", cast}});
  const int caller = door.connect();
  ASSERT_GE(caller, 0) << door.errors;
  const auto report = [](int columns) {
    return std::string("\xff\xfa\x1f\x00", 4) + static_cast<char>(columns) + std::string("\x00\x1e\xff\xf0", 4);
  };
  const std::string will = "\xff\xfb\x1f";
  ASSERT_EQ(::write(caller, will.data(), will.size()), 3);
  const auto until = std::chrono::steady_clock::now() + 2s;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    const std::string r = report(80 + i % 20);
    (void)!::write(caller, r.data(), r.size());
    receive_until(caller, [](const std::string&) { return false; }, 1ms);
  }
  const std::string last = report(77);
  ASSERT_EQ(::write(caller, last.data(), last.size()), static_cast<ssize_t>(last.size()));
  receive_until(caller, [](const std::string&) { return false; }, 600ms);
  close(caller);
  EXPECT_EQ(door.wait_exit(), 0);
  const std::string text = file_text(cast);
  const std::size_t resizes = count(text, "\"r\"");
  EXPECT_LE(resizes, 2 * 4 + 4u) << text.size() << " bytes";
  EXPECT_NE(text.find("\"r\", \"77x30\"]"), std::string::npos) << "the last size is in";
  EXPECT_LT(text.size(), 8000u);
  unlink(cast.c_str());
}

// A paged file shown non-stop grows the recording past its limit of one
// megabyte: it stops there, with a closing note as its last event.
TEST(Recording, StopsAtItsLimitWithAClosingNote) {
  const std::string cast = testing::TempDir() + "limit_" + std::to_string(getpid()) + ".cast";
  const std::string file = testing::TempDir() + "limit_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream text(file);
    for (int i = 0; i < 30000; ++i) text << "Line " << i << " of a long bulletin, in plain text for the caller.\n";
  }
  Door door(QUELLIX_BINARY_DIR "/tests/fault_door", {"examples/remote/remote.cfg"},
            {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"},
             {"DOORKIT_RECORD", cast},
             {"DOORKIT_RECORD_LIMIT", "1"},
             {"FAULT_DOOR_FILE", file}},
            QUELLIX_SOURCE_DIR);
  const int caller = door.connect();
  ASSERT_GE(caller, 0) << door.errors;
  ASSERT_NE(receive_until(caller, [](const std::string& s) { return s.find("More") != std::string::npos; }), "");
  ASSERT_EQ(::write(caller, "N", 1), 1);  // non-stop
  const std::string rest =
      receive_until(caller, [](const std::string& s) { return s.find("Your answer: ") != std::string::npos; }, 60s);
  ASSERT_NE(rest.find("Your answer: "), std::string::npos);
  ASSERT_EQ(::write(caller, "ok\r", 3), 3);
  EXPECT_EQ(door.wait_exit(), 2);
  close(caller);
  const std::string text = file_text(cast);
  EXPECT_LE(text.size(), 1024u * 1024u);
  EXPECT_GT(text.size(), 1000u * 1024u) << "it stops close to the limit";
  const std::size_t last_line = text.rfind('\n', text.size() - 2);
  ASSERT_NE(last_line, std::string::npos);
  EXPECT_NE(text.find("[The recording ends here: it reached its limit of 1 MiB.]", last_line), std::string::npos)
      << text.substr(last_line);
  unlink(cast.c_str());
  unlink(file.c_str());
}

// What a caller types in the sysop's chat (a title, a clipboard, a cursor
// query) is shown as glyphs on the sysop's screen, and the recording holds
// none of it as a control.
TEST(Recording, ACallersControlStringsInChatNeverReachIt) {
  const std::string cast = testing::TempDir() + "chat_" + std::to_string(getpid()) + ".cast";
  ASSERT_EQ(::chdir(QUELLIX_SOURCE_DIR), 0);
  auto sysop = testing_support::PtySession::run(
      QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
      {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"},
       {"DOORKIT_RECORD", cast},
       {"DOORKIT_SCREEN", "terminal"},
       {"DOORKIT_GRAPHICS", "none"}});
  ASSERT_TRUE(sysop);
  const int caller = testing_support::connect_to_door_on(*sysop);
  ASSERT_GE(caller, 0) << sysop->output();
  ASSERT_TRUE(sysop->wait_for_text("Please try again later!")) << sysop->screen_text();
  sysop->write("\x1b[21~");  // F10
  ASSERT_TRUE(sysop->wait_until([&] { return sysop->row_text(10).find("[ Chat Mode ]") != std::string::npos; }));
  const std::string typed = "\x1b]0;pwned\x07\x1b]52;c;SGVsbG8=\x07\x1b[6nhi";
  ASSERT_EQ(::write(caller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_TRUE(sysop->wait_until([&] { return sysop->row_text(11).find("hi") != std::string::npos; }))
      << sysop->screen_text();
  EXPECT_EQ(sysop->row_text(11), "←]0;pwned•←]52;c;SGVsbG8=•←[6nhi");
  sysop->write("\x1b");  // the sysop's Escape ends the chat
  ASSERT_TRUE(sysop->wait_until([&] { return sysop->row_text(10).find("[ Chat Mode ]") == std::string::npos; }));
  ASSERT_EQ(::write(caller, "q", 1), 1);
  const auto status = sysop->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 'q');
  close(caller);
  const std::string text = file_text(cast);
  EXPECT_NE(text.find("pwned"), std::string::npos) << "the typed text is there, as text";
  EXPECT_EQ(text.find("\\u001b]"), std::string::npos) << "an OSC";
  EXPECT_EQ(text.find("\\u0007"), std::string::npos) << "a BEL";
  EXPECT_EQ(text.find("\\u001b[6n"), std::string::npos) << "a cursor query";
  unlink(cast.c_str());
}

}  // namespace
