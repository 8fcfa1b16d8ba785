// Session recordings as asciicast v2: the header (the caller's size when
// the line knows it), output events with their times and UTF-8 text, resize
// events, and the recording under a character-set filter; the file made
// only where the sysop meant, its size capped, and nothing in it that would
// reach past a player's screen.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/filters/charset_filter.h"
#include "host/filters/recording_filter.h"
#include "host/filters/replay_guard.h"
#include "tests/support/fake_machine.h"
#include "tests/support/sized_line.h"

namespace {

using host::RecordingFilter;

std::uint64_t fake_ms = 0;
std::uint64_t fake_clock() { return fake_ms; }

using testing_support::SizedLine;

struct Recording : ::testing::Test {
  testing_support::FakeMachine machine;
  std::string path = testing::TempDir() + "recording_" + std::to_string(getpid()) + ".cast";
  SizedLine* line = nullptr;
  std::unique_ptr<pc::Line> top;  // what the door writes to
  RecordingFilter* recorder = nullptr;

  void make(host::Charset charset = host::Charset::Cp437,
            std::uint64_t limit = RecordingFilter::DEFAULT_LIMIT) {
    auto sized = std::make_unique<SizedLine>();
    line = sized.get();
    std::string error;
    fake_ms = 5000;
    auto filter = RecordingFilter::open(std::move(sized), path, error, fake_clock, limit);
    ASSERT_TRUE(filter) << error;
    recorder = filter.get();
    top = std::move(filter);
    if (charset != host::Charset::Cp437) {
      auto above = std::make_unique<host::CharsetFilter>(std::move(top), charset, fake_clock);
      recorder->take_charset_from(above.get());
      top = std::move(above);
    }
  }
  void door_writes(const std::string& s) {
    top->write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    top->poll();
  }
  void after_ms(std::uint64_t ms) {
    fake_ms += ms;
    top->poll();
  }
  // The file once the recording has ended; the header's timestamp as "T".
  std::string file() {
    top.reset();
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const std::size_t at = text.find("\"timestamp\": ");
    if (at != std::string::npos) text.replace(at + 13, text.find('}', at) - at - 13, "T");
    return text;
  }
  void TearDown() override { unlink(path.c_str()); }
};

TEST_F(Recording, Cp437OutputAsUtf8EventsWithTheirTimes) {
  make();
  door_writes("\x1b[2J");
  after_ms(10);
  door_writes("\xC9\xCD\"\\");  // one event with the bytes 10 ms before
  after_ms(490);
  door_writes("Bye\r\n");
  after_ms(600);  // the header waits a second for the size, then gives 80x24
  EXPECT_EQ(file(),
            "{\"version\": 2, \"width\": 80, \"height\": 24, \"timestamp\": T}\n"
            "[0.000000, \"o\", \"\\u001b[2J╔═\\\"\\\\\"]\n"
            "[0.500000, \"o\", \"Bye\\u000d\\u000a\"]\n");
}

TEST_F(Recording, CallersSizeInTheHeaderAndItsChangesAsResizeEvents) {
  make();
  door_writes("a");
  line->rows = 30;
  line->columns = 100;
  after_ms(100);
  door_writes("b");
  line->rows = 50;
  after_ms(100);
  EXPECT_EQ(file(),
            "{\"version\": 2, \"width\": 100, \"height\": 30, \"timestamp\": T}\n"
            "[0.000000, \"o\", \"a\"]\n"
            "[0.100000, \"o\", \"b\"]\n"
            "[0.200000, \"r\", \"100x50\"]\n");
}

TEST_F(Recording, UnderTheCharsetFilterTheUtf8IsKeptAsItIs) {
  make(host::Charset::Utf8);
  door_writes("\xCD\x82");
  EXPECT_EQ(line->received, "═é");
  EXPECT_NE(file().find("[0.000000, \"o\", \"═é\"]"), std::string::npos);
}

// The charset probe asks the caller's terminal, not a player's: neither it
// nor the erase after it is recorded, whether the terminal answers or not.
TEST_F(Recording, TheCharsetProbeIsLeftOut) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "unanswered");
    make(host::Charset::Auto);
    door_writes("\xCDhi");
    ASSERT_EQ(line->received.rfind("\x1b" "7\x1b[s\r\xC3\xA9\x1b[6n", 0), 0u) << line->received;
    if (answered) {
      line->send("\x1b[5;2R");
      after_ms(10);
    } else {
      after_ms(host::CharsetFilter::PROBE_WAIT_MS);
    }
    after_ms(host::RecordingFilter::HEADER_WAIT_MS);
    const std::string recorded = file();
    EXPECT_EQ(recorded.substr(recorded.find('\n') + 1), answered ? "[0.010000, \"o\", \"═hi\"]\n"
                                                                  : "[1.000000, \"o\", \"═hi\"]\n");
  }
}

TEST_F(Recording, NothingWithoutACaller) {
  make();
  line->dcd = false;
  door_writes("lost");
  after_ms(2000);
  EXPECT_EQ(file(), "");
}

// A caller's client that reports a size every millisecond adds a few
// resize events a second, the last size among them.
TEST_F(Recording, ResizesComeAFewASecondAtMostAndTheLastOneGoesIn) {
  make();
  line->rows = 30;
  line->columns = 100;
  door_writes("a");
  after_ms(10);  // the header takes the first size
  for (int i = 1; i <= 1000; ++i) {
    line->columns = 100 + i % 50;
    after_ms(1);
  }
  line->columns = 77;
  after_ms(1);
  after_ms(RecordingFilter::RESIZE_MS);
  const std::string text = file();
  std::size_t resizes = 0;
  for (std::size_t at = text.find("\"r\""); at != std::string::npos; at = text.find("\"r\"", at + 1)) ++resizes;
  EXPECT_GE(resizes, 2u);
  EXPECT_LE(resizes, 1 + 1001 / RecordingFilter::RESIZE_MS + 1) << text;
  EXPECT_EQ(text.substr(text.rfind("\"r\"")), "\"r\", \"77x30\"]\n") << "the last size is the last event";
}

TEST_F(Recording, StopsWithANoteAtItsLimit) {
  constexpr std::uint64_t LIMIT = 4096;
  make(host::Charset::Cp437, LIMIT);
  after_ms(1000);  // the header is written
  for (int i = 0; i < 200; ++i) {
    door_writes(std::string(40, 'x') + "\r\n");
    after_ms(RecordingFilter::EVENT_MS);
  }
  const std::string text = file();
  EXPECT_LE(text.size(), LIMIT);
  EXPECT_GT(text.size(), LIMIT - 200);
  const std::string note = "[The recording ends here: it reached its limit of 4096 bytes.]";
  EXPECT_NE(text.find(note), std::string::npos) << text.substr(text.size() - 200);
  EXPECT_EQ(text.rfind("\n", text.size() - 2), text.rfind("\n[", text.size() - 2)) << "the note is the last line";
}

// Whoever wrote them, string controls and queries are not played back;
// the picture is.
TEST(ReplayGuard, KeepsThePictureAndDropsWhatReachesPastIt) {
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"colours, moves and text", "\x1b[0;1;33;44mA\x1b[10;20H\x1b[2J\x1b[K\x1b" "7\x1b" "8\x1b[s\x1b[u",
       "\x1b[0;1;33;44mA\x1b[10;20H\x1b[2J\x1b[K\x1b" "7\x1b" "8\x1b[s\x1b[u"},
      {"window title", "a\x1b]0;pwned\x07" "b", "ab"},
      {"clipboard, ended by ST", "a\x1b]52;c;SGVsbG8=\x1b\\b", "ab"},
      {"DCS, APC, PM, SOS", "\x1bPq#0;2;0;0;0\x1b\\\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\c", "c"},
      {"a string ended by the next sequence", "\x1b]0;t\x1b[1mB", "\x1b[1mB"},
      {"a string cancelled", "\x1b]0;t\x18" "C", "C"},
      {"cursor and status reports", "\x1b[6n\x1b[5n\x1b[?6nD", "D"},
      {"device attributes", "\x1b[c\x1b[0c\x1b[>c\x1b[=cE", "E"},
      {"window operations and reports", "\x1b[21t\x1b[8;100;100tF", "F"},
      {"mode request, version, parameters, ENQ, DECID", "\x1b[?25$p\x1b[>q\x1b[x\x05\x1bZG", "G"},
      {"a control inside a query is acted on", "\x1b[6\rn", "\r"},
      {"DEL inside a query is ignored", "\x1b[6\x7fn", ""},
      {"text breaks a sequence", "\x1b[6\xe2\x86\x90n", "\xe2\x86\x90n"},
      {"an over-long sequence is dropped", "\x1b[" + std::string(100, '1') + "mH", "H"},
      {"a lone escape before text", "\x1b\x1b" "Az", "\x1b\x1b" "Az"},
      {"UTF-8 text", "═é", "═é"},
  };
  for (const auto& c : cases) {
    host::ReplayGuard guard;
    std::string out;
    guard.feed(c.in, out);
    EXPECT_EQ(out, c.out) << c.name;
    // Split anywhere, it comes out the same.
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
      host::ReplayGuard split;
      std::string pieces;
      split.feed(c.in.substr(0, cut), pieces);
      split.feed(c.in.substr(cut), pieces);
      EXPECT_EQ(pieces, c.out) << c.name << ", cut at " << cut;
    }
  }
}

// Relayed to an attached sysop's terminal, a door's console keeps its
// queries and sixel pictures; every other string control stays out, also
// when it hides behind a picture or is written as a UTF-8 C1 control.
TEST(ReplayGuard, AnAttachedTerminalGetsTheConsolesQueriesAndPicturesOnly) {
  const std::string sixel = "\x1bP0;0;8q\"1;1#0!10~-\x1b\\";
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"queries pass", "\x1b[c\x1b[14t\x1b[6nA", "\x1b[c\x1b[14t\x1b[6nA"},
      {"a sixel picture passes", sixel + "B", sixel + "B"},
      {"other DCS, OSC, APC, PM, SOS do not", "\x1bP$qm\x1b\\\x1b]52;c;SGVsbG8=\x07\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\C", "C"},
      {"a string control ends a picture early", "\x1bPq#0\x1b]52;c;SGVsbG8=\x07" "D", "\x1bPq#0\x1b\\D"},
      {"a picture cancelled", "\x1bPq#0\x18" "E", "\x1bPq#0\x18" "E"},
      {"UTF-8 C1 controls are dropped, other text is not", "\xc2\x9d" "52;c;x\x07\xc2\xa0\xc3\xa9" "F",
       "52;c;x\x07\xc2\xa0\xc3\xa9" "F"},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut < c.in.size(); ++cut) {
      host::ReplayGuard guard(host::ReplayGuard::Keep::attached);
      std::string out;
      guard.feed(c.in.substr(0, cut), out);
      guard.feed(c.in.substr(cut), out);
      EXPECT_EQ(out, c.out) << c.name << ", cut at " << cut;
    }
  }
}

TEST_F(Recording, ACallersTitleAndClipboardNeverReachTheFile) {
  make();
  door_writes("\x1b]0;pwned\x07\x1b]52;c;SGVsbG8=\x07\x1b[6nhi");
  after_ms(1000);
  const std::string text = file();
  EXPECT_NE(text.find("\"hi\""), std::string::npos) << text;
  EXPECT_EQ(text.find("pwned"), std::string::npos) << text;
  EXPECT_EQ(text.find("SGVsbG8"), std::string::npos) << text;
  EXPECT_EQ(text.find("6n"), std::string::npos) << text;
}

// What lies at the path decides: only a regular file of this user is
// replaced (a new file, 0600), anything else is refused and left alone.
TEST(RecordingFile, GoesOnlyWhereTheSysopMeant) {
  testing_support::FakeMachine machine;
  const std::string folder = testing::TempDir() + "recording_places_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string target = folder + "/target";
  std::ofstream(target) << "keep me";
  const std::string mine = folder + "/mine.cast";
  std::ofstream(mine) << "old";
  chmod(mine.c_str(), 0644);
  struct stat before {};
  stat(mine.c_str(), &before);
  ASSERT_EQ(symlink(target.c_str(), (folder + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((folder + "/folder").c_str(), 0700), 0);
  const passwd* nobody = getpwnam("nobody");
  const bool can_chown = nobody && getuid() == 0;
  if (can_chown) {
    std::ofstream(folder + "/theirs") << "theirs";
    ASSERT_EQ(chown((folder + "/theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod((folder + "/theirs").c_str(), 0666), 0);
  }
  const struct {
    const char* name;
    const char* reason;
  } refused[] = {
      {"link", "it is a symbolic link"},
      {"fifo", "it is not a regular file"},
      {"folder", "it is not a regular file"},
      {"theirs", "it belongs to another user"},
  };
  for (const auto& r : refused) {
    if (std::string(r.name) == "theirs" && !can_chown) continue;
    std::string error;
    const std::string path = folder + "/" + r.name;
    EXPECT_FALSE(RecordingFilter::open(std::make_unique<SizedLine>(), path, error)) << r.name;
    EXPECT_EQ(error, "refusing to record into " + path + ": " + r.reason);
  }
  std::ifstream kept(target);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");

  std::string error;
  auto replaced = RecordingFilter::open(std::make_unique<SizedLine>(), mine, error);
  ASSERT_TRUE(replaced) << error;
  struct stat after {};
  ASSERT_EQ(stat(mine.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file, not the old one opened";
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(after.st_size, 0);
  replaced.reset();
  std::size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left += e.path().filename().string()[0] == '.';
  EXPECT_EQ(left, 0u) << "no temporary file is left";
  std::filesystem::remove_all(folder);
}

TEST(JsonString, EscapesControlsAndReplacesWhatIsNotUtf8) {
  EXPECT_EQ(host::json_string("a\"b\\c\x1b\x7f"), "\"a\\\"b\\\\c\\u001b\\u007f\"");
  EXPECT_EQ(host::json_string("═\xCD\xE2\x95"), "\"═\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(host::json_string("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

}  // namespace
