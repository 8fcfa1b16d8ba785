// A line shown to a waiting caller from outside the door's own flow (a
// message from another node): it runs from a watched handle's routine while
// KZGETS waits, leaves the caller's half-typed line whole below it, and no
// byte of its text acts on either screen.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "tests/door_kit/caller_fixture.h"

namespace {

using caller_test::CallerScreen;
using caller_test::RemoteDoor;

struct ShownLine : RemoteDoor {
  int pipe_fds[2] = {-1, -1};
  std::string shown = "Ada (node 2): hi";
  int news_seen = 0;

  void SetUp() override {
    RemoteDoor::SetUp();
    KZANSICOLOR = 1;
    ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0);
  }
  void TearDown() override {
    KZUNWATCHHANDLE(pipe_fds[0]);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    RemoteDoor::TearDown();
  }
  // What arrives on the pipe is shown, as a node's mailbox routine does.
  static void on_news(void* self) {
    auto* t = static_cast<ShownLine*>(self);
    char byte;
    while (read(t->pipe_fds[0], &byte, 1) == 1) {
      ++t->news_seen;
      KZSHOWLINE(t->shown.c_str(), 14, 0);
    }
  }
  // What the caller's terminal shows of everything sent so far.
  void look(CallerScreen& screen, const std::string& sent) const { screen.feed(sent); }
  // What KZSHOWLINE sends the caller for `text`.
  std::string sent_for(const std::string& text) {
    const std::size_t before = line.received.size();
    KZSHOWLINE(text.c_str(), 14, 0);
    return line.received.substr(before);
  }
};

TEST_F(ShownLine, ArrivesWhileTheCallerTypesAndTheTypedLineStaysWhole) {
  ASSERT_EQ(KZWATCHHANDLE(pipe_fds[0], on_news, this), 1);
  KZSETCOLOR(15, 1);
  KZPRINTF("\n\n\nSay: ");
  KZSETCOLOR(7, 0);
  caller_types(0.1, "hel");
  at(0.5, [this] { ASSERT_EQ(write(pipe_fds[1], "!", 1), 1); });
  std::string sent_then;
  at(0.8, [&] { sent_then = line.received; });
  caller_types(1.0, "lo\r");
  char typed[40];
  KZGETS(typed, sizeof typed);

  EXPECT_STREQ(typed, "hello");
  EXPECT_EQ(news_seen, 1);
  CallerScreen seen;
  look(seen, sent_then);
  EXPECT_EQ(seen.row_text(4, 1, 20), "Ada (node 2): hi    ");
  EXPECT_EQ(seen.attribute(4, 1), 0x0E);
  EXPECT_EQ(seen.row_text(5, 1, 10), "Say: hel  ");
  EXPECT_EQ(seen.attribute(5, 1), 0x1F);  // the prompt in its own colours
  EXPECT_EQ(seen.attribute(5, 6), 0x07);
  EXPECT_EQ(seen.cursor_row(), 5);
  EXPECT_EQ(seen.cursor_column(), 9);
  // The sysop's screen the same, and the rest of the line typed after it.
  EXPECT_EQ(local_text(4, 1, 16), "Ada (node 2): hi");
  EXPECT_EQ(local_text(5, 1, 10), "Say: hello");
  CallerScreen after;
  look(after, line.received);
  EXPECT_EQ(after.row_text(5, 1, 10), "Say: hello");
}

TEST_F(ShownLine, IsNotShownDuringTheSysopsChatNorInsideItsOwnRoutine) {
  CHAT = 1;
  ASSERT_EQ(KZWATCHHANDLE(pipe_fds[0], on_news, this), 1);
  ASSERT_EQ(write(pipe_fds[1], "!", 1), 1);
  SERVE_WATCHED_HANDLES();
  EXPECT_EQ(news_seen, 0);
  CHAT = 0;
  // A routine that waits for a key runs the wait's routines: not itself again.
  static int depth = 0, deepest = 0;
  auto waits = [](void*) {
    deepest = std::max(deepest, ++depth);
    KZKEYPRESSED();
    --depth;
  };
  ASSERT_EQ(KZWATCHHANDLE(pipe_fds[0], waits, nullptr), 1);  // replaces the routine
  EXPECT_EQ(KZKEYPRESSED(), 0);
  EXPECT_EQ(deepest, 1);
}

// Each text, and what the caller's row shows for it.
struct Hostile {
  const char* name;
  std::string text;
  std::string shown;
};

TEST_F(ShownLine, NoByteOfTheTextMovesTheCursorOrChangesColours) {
  const Hostile cases[] = {
      {"clear and colour", "\x1b[2J\x1b[31mred", "^[[2J^[[31mred"},
      {"cursor moves", "\x1b[1;1H\x1b[10A\x1b" "7\x1b" "8x", "^[[1;1H^[[10A^[7^[8x"},
      {"line controls", std::string("a\rb\nc\bd\te\af\x0c" "g\0h", 15), "a^Mb^Jc^Hd^Ie^Gf^Lg"},
      {"delete and C0", "\x7f\x01\x1f", "^?^A^_"},
      {"long", std::string(200, 'x'), std::string(79, 'x')},
      {"escape at the edge", std::string(78, 'y') + "\x1b", std::string(78, 'y') + " "},
  };
  for (const Hostile& c : cases) {
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    for (int row = 1; row <= 6; ++row) {
      KZGOTOXY(1, row);
      KZPRINTF("row %d", row);
    }
    KZGOTOXY(1, 7);
    KZSETCOLOR(10, 0);
    KZPRINTF("> ab");
    const std::string sent = sent_for(c.text);
    CallerScreen seen;
    look(seen, line.received);
    for (int row = 1; row <= 6; ++row) EXPECT_EQ(seen.row_text(row, 1, 6), "row " + std::to_string(row) + " ") << c.name;
    EXPECT_EQ(seen.row_text(7, 1, static_cast<int>(c.shown.size())), c.shown) << c.name;
    EXPECT_EQ(local_text(7, 1, static_cast<int>(c.shown.size())), c.shown) << c.name;
    EXPECT_EQ(seen.row_text(8, 1, 5), "> ab ") << c.name;
    EXPECT_EQ(seen.attribute(8, 1), 0x0A) << c.name;
    EXPECT_EQ(seen.cursor_row(), 8) << c.name;
    EXPECT_EQ(seen.cursor_column(), 5) << c.name;
    // Only the kit's own sequences: clear the row, the two colours.
    EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos) << c.name;
    EXPECT_EQ(sent.find("\x1b[31m"), std::string::npos) << c.name;
  }
}

TEST_F(ShownLine, ACallerWithoutAnsiGetsTheLineOverwrittenAndNoSequences) {
  KZANSICOLOR = 0;
  KZPRINTF("\nYour move (N, S, E, W): ");
  EXPECT_EQ(sent_for("Bo: \x1b[2Jgo").find('\x1b'), std::string::npos);
  CallerScreen seen;
  look(seen, line.received);
  EXPECT_EQ(seen.row_text(2, 1, 26), "Bo: ^[[2Jgo               ");
  EXPECT_EQ(seen.row_text(3, 1, 25), "Your move (N, S, E, W):  ");
  EXPECT_EQ(seen.cursor_column(), 25);
}

TEST_F(ShownLine, WithRipscripALineNeverOpensWithACommand) {
  KZRIPSCRIP = 1;
  KZPRINTF("Name: ");
  const std::string sent = sent_for("!|c0F|L0000ZZZZ");
  // A RIPscrip command line opens only at a line's start.
  EXPECT_EQ(sent.find("\n!"), std::string::npos);
  EXPECT_EQ(sent.find("\r!"), std::string::npos);
  EXPECT_NE(sent.find(" !|c0F"), std::string::npos);
}

}  // namespace
