#include "host/presenters/terminal_console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/presenters/console_view.h"
#include "tests/support/pty_harness.h"

namespace {

using testing_support::PtySession;
using namespace std::chrono_literals;

// A text page the way the door leaves it in video memory.
struct Page {
  std::array<std::uint8_t, 4000> cells{};
  Page() {
    for (std::size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void put(int row, int column, const std::string& text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t at = static_cast<std::size_t>(row * 80 + column + static_cast<int>(i)) * 2;
      cells[at] = static_cast<std::uint8_t>(text[i]);
      cells[at + 1] = attribute;
    }
  }
  pc::VideoState state(int cursor_row = 0, int cursor_column = 0) const {
    pc::VideoState s;
    s.text = cells.data();
    s.cursor_row = cursor_row;
    s.cursor_column = cursor_column;
    return s;
  }
};

void ignore_key(std::uint16_t) {}

// The child waits for a key (raw) or a line (cooked) from the test before
// it goes on.
void wait_for_go() {
  char bytes[64];
  while (read(STDIN_FILENO, bytes, sizeof bytes) < 0) {
  }
}

Page sample_page() {
  Page page;
  page.put(0, 0, "Hello", 0x1F);           // bright white on blue
  page.put(2, 5, "\xC9\xCD\xBB", 0x0E);   // yellow box corner and line
  page.put(3, 0, "Blink", 0x8C);           // light red, blinking on black
  page.put(24, 79, "Z", 0x4A);             // bottom-right cell
  return page;
}

// Runs `body` in a child with a console on the session's terminal. The child
// exits with body's result, or 2 when no console could be opened.
std::unique_ptr<PtySession> with_console(const std::function<int(host::TerminalConsole&)>& body,
                                         const PtySession::Environment& environment = {}, int rows = 25,
                                         int columns = 80, host::TerminalConsole::KeySink sink = ignore_key) {
  return PtySession::run_function(
      [&] {
        auto console = host::open_terminal_console(sink);
        return console ? body(*console) : 2;
      },
      environment, rows, columns);
}

TEST(TerminalConsole, DrawsColoursGlyphsAndCursor) {
  auto s = with_console([](host::TerminalConsole& console) {
    const Page page = sample_page();
    console.present(page.state(10, 20));
    wait_for_go();
    console.shutdown();
    return console.unicode() ? 0 : 3;
  });
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("Hello"));
  s->pump(100ms);

  const auto h = s->cell(0, 0);
  EXPECT_EQ(h.foreground, 15);
  EXPECT_EQ(h.background, 4);  // the terminal's blue is colour 4
  EXPECT_EQ(s->row_text(2), "     \u2554\u2550\u2557");
  EXPECT_EQ(s->cell(2, 5).foreground, 11);
  const auto blink = s->cell(3, 0);
  EXPECT_TRUE(blink.blink);
  EXPECT_EQ(blink.foreground, 9);
  EXPECT_TRUE(blink.background == 0 || blink.background == -1);
  EXPECT_EQ(s->cell(24, 79).text, "Z");
  EXPECT_EQ(s->cell(24, 79).background, 1);
  EXPECT_EQ(s->cursor_row(), 10);
  EXPECT_EQ(s->cursor_column(), 20);
  EXPECT_TRUE(s->cursor_visible());

  s->write("g");
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

TEST(TerminalConsole, RedrawsOnlyChangedCellsAndFollowsBrightBackground) {
  auto s = with_console([](host::TerminalConsole& console) {
    Page page = sample_page();
    console.present(page.state());
    wait_for_go();
    page.put(12, 40, "Q", 0x07);
    console.present(page.state());
    wait_for_go();
    pc::VideoState bright = page.state();
    bright.blink = false;
    bright.cursor_visible = false;
    console.present(bright);
    wait_for_go();
    console.shutdown();
    return 0;
  });
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("Hello"));
  s->pump(100ms);
  const std::size_t before = s->output().size();
  s->write("g");
  ASSERT_TRUE(s->wait_until([&] { return s->cell(12, 40).text == "Q"; }));
  s->pump(100ms);
  EXPECT_LT(s->output().size() - before, 40u) << "a one-cell change repainted more";
  EXPECT_EQ(s->row_text(0), "Hello");

  s->write("g");
  ASSERT_TRUE(s->wait_until([&] { return !s->cell(3, 0).blink; }));
  s->pump(100ms);
  EXPECT_EQ(s->cell(3, 0).background, 8);  // bit 7 is now a dark grey background
  EXPECT_FALSE(s->cursor_visible());
  s->write("g");
  ASSERT_TRUE(s->wait_exit().has_value());
}

// Every key reaches the sink in order, the lone Escape once nothing follows it.
std::vector<std::uint16_t> received;
void record_key(std::uint16_t word) { received.push_back(word); }

TEST(TerminalConsole, PollDecodesTypedKeys) {
  auto s = with_console([](host::TerminalConsole& console) {
    std::printf("\x1b[1;1Hready");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (received.size() < 5 && std::chrono::steady_clock::now() < deadline) {
      console.poll();
      std::this_thread::sleep_for(5ms);
    }
    console.shutdown();
    for (std::uint16_t word : received) std::printf("%04x ", word);
    std::printf("end\n");
    return 0;
  }, {}, 25, 80, record_key);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("ready"));
  s->write("a\x1b[A\x1b" "d\r");
  s->pump(20ms);
  s->write("\x1b");
  ASSERT_TRUE(s->wait_for_text("end"));
  EXPECT_NE(s->screen_text().find("1e61 4800 2000 1c0d 011b end"), std::string::npos) << s->screen_text();
  ASSERT_TRUE(s->wait_exit().has_value());
}

TEST(TerminalConsole, ShutdownLeavesTheLastScreenAndASaneTerminal) {
  auto s = with_console([](host::TerminalConsole& console) {
    Page page;
    page.put(0, 0, "Quellix", 0x0B);
    page.put(3, 2, "Goodbye \xC9", 0x1E);
    pc::VideoState state = page.state(5, 0);
    state.cursor_visible = false;
    console.present(state);
    console.shutdown();
    console.shutdown();  // a second end changes nothing
    std::printf("prompt");
    return 0;
  });
  ASSERT_NE(s, nullptr);
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(s->screen_text(), "Quellix\n\n\n  Goodbye \u2554\n\n\nprompt");
  EXPECT_EQ(s->cell(3, 2).background, -1);  // plain text, colours reset
  EXPECT_TRUE(s->terminal_sane());
  EXPECT_TRUE(s->cursor_visible());
}

TEST(TerminalConsole, SuspendHandsOverTheTerminalAndResumeRepaints) {
  auto s = with_console([](host::TerminalConsole& console) {
    Page page;
    page.put(1, 0, "Door screen", 0x07);
    console.present(page.state());
    console.suspend();
    termios settings{};
    tcgetattr(STDIN_FILENO, &settings);
    const bool cooked = (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
    std::printf("\x1b[2J\x1b[Hin the shell %s\n", cooked ? "cooked" : "raw");
    std::fflush(stdout);
    wait_for_go();
    console.resume();
    tcgetattr(STDIN_FILENO, &settings);
    const bool raw_again = !(settings.c_lflag & ICANON) && !(settings.c_lflag & ECHO);
    wait_for_go();
    console.shutdown();
    return raw_again ? 0 : 4;
  });
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("in the shell"));
  EXPECT_NE(s->screen_text().find("in the shell cooked"), std::string::npos);
  EXPECT_TRUE(s->terminal_sane());
  s->write("g\n");
  ASSERT_TRUE(s->wait_for_text("Door screen"));
  s->pump(100ms);
  EXPECT_EQ(s->screen_text().find("in the shell"), std::string::npos) << s->screen_text();
  EXPECT_EQ(s->row_text(1), "Door screen");
  s->write("g");
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

TEST(TerminalConsole, GraphicsModeShowsANoteOverTheLastText) {
  auto s = with_console([](host::TerminalConsole& console) {
    Page page;
    page.put(0, 0, "Text before", 0x07);
    page.put(24, 0, "Status line", 0x70);
    console.present(page.state());
    pc::VideoState graphics = page.state();
    graphics.graphics = true;
    graphics.mode = 0x10;
    console.present(graphics);
    wait_for_go();
    console.present(page.state());
    wait_for_go();
    console.shutdown();
    return 0;
  });
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("graphics screen is active"));
  EXPECT_EQ(s->row_text(0), "Text before");
  EXPECT_FALSE(s->cursor_visible());
  s->write("g");
  ASSERT_TRUE(s->wait_for_text("Status line"));
  EXPECT_EQ(s->screen_text().find("graphics"), std::string::npos);
  EXPECT_TRUE(s->cursor_visible());
  s->write("g");
  ASSERT_TRUE(s->wait_exit().has_value());
}

// A door screen with its status line, for the small-terminal tests.
Page status_page() {
  Page page;
  page.put(0, 0, std::string(40, 'a') + std::string(40, 'b'), 0x07);
  page.put(9, 0, "row ten", 0x07);
  page.put(20, 0, "row twenty-one", 0x07);
  page.put(23, 1, "Jane Caller", 0x70);
  page.put(24, 1, "Security Level: 10", 0x70);
  return page;
}

TEST(TerminalConsole, SmallTerminalShowsANoticeAndTheBottomRows) {
  auto s = with_console(
      [](host::TerminalConsole& console) {
        console.present(status_page().state(20, 5));
        wait_for_go();
        console.present(status_page().state(2, 5));  // a cursor scrolled away is hidden
        wait_for_go();
        console.shutdown();
        return 0;
      },
      {}, 10, 40);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("Security Level: 10"));
  s->pump(100ms);
  EXPECT_EQ(s->row_text(0).substr(0, 31), " Terminal 40x10 is smaller than");
  EXPECT_TRUE(s->cell(0, 1).reverse);
  // Nine rows under the notice: screen rows 17-25.
  EXPECT_EQ(s->row_text(5), "row twenty-one");
  EXPECT_EQ(s->row_text(8), " Jane Caller");
  EXPECT_EQ(s->row_text(9), " Security Level: 10");
  EXPECT_EQ(s->screen_text().find("row ten"), std::string::npos);
  EXPECT_EQ(s->cursor_row(), 5);
  EXPECT_EQ(s->cursor_column(), 5);
  EXPECT_TRUE(s->cursor_visible());
  s->write("g");
  s->pump(200ms);
  EXPECT_FALSE(s->cursor_visible());
  s->write("g");
  ASSERT_TRUE(s->wait_exit().has_value());
}

TEST(TerminalConsole, ResizeRedrawsWithoutTheDoorDrawingAgain) {
  auto s = with_console(
      [](host::TerminalConsole& console) {
        console.present(status_page().state());
        // Only polling from here on, as a door waiting for a key does.
        for (int i = 0; i < 400; ++i) {
          console.poll();
          usleep(10000);
        }
        console.shutdown();
        return 0;
      },
      {}, 20, 60);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("Security Level"));
  EXPECT_EQ(s->row_text(19).substr(0, 19), " Security Level: 10");
  s->resize(25, 80);
  const auto status_on = [&](int row) { return s->row_text(row).rfind(" Security Level: 10", 0) == 0; };
  ASSERT_TRUE(s->wait_until([&] { return status_on(24); })) << s->screen_text();
  EXPECT_EQ(s->row_text(0), std::string(40, 'a') + std::string(40, 'b'));
  EXPECT_EQ(s->row_text(9), "row ten");
  EXPECT_EQ(s->screen_text().find("smaller"), std::string::npos);
  s->resize(12, 80);
  ASSERT_TRUE(s->wait_until([&] { return status_on(11); })) << s->screen_text();
  EXPECT_NE(s->row_text(0).find("Terminal 80x12 is smaller"), std::string::npos);
}

TEST(ConsoleView, WhatEachTerminalSizeShows) {
  const struct {
    int lines, columns;
    bool notice;
    int first_row, rows, columns_shown, status_row;
  } cases[] = {
      {25, 80, false, 0, 25, 80, 24}, {50, 132, false, 0, 25, 80, 24}, {20, 60, true, 6, 19, 60, 19},
      {25, 79, true, 1, 24, 79, 24},  {40, 70, true, 0, 25, 70, 25},   {1, 80, false, 24, 1, 80, 0},
  };
  for (const auto& c : cases) {
    const host::ConsoleView v = host::console_view(c.lines, c.columns);
    EXPECT_EQ(v.notice, c.notice) << c.lines << "x" << c.columns;
    EXPECT_EQ(v.first_row, c.first_row) << c.lines << "x" << c.columns;
    EXPECT_EQ(v.rows, c.rows) << c.lines << "x" << c.columns;
    EXPECT_EQ(v.columns, c.columns_shown) << c.lines << "x" << c.columns;
    EXPECT_EQ(v.terminal_row(24), c.status_row) << c.lines << "x" << c.columns;
  }
}

TEST(TerminalConsole, WithoutUtf8AndWithEightColours) {
  auto s = with_console(
      [](host::TerminalConsole& console) {
        Page page;
        page.put(0, 0, "\xC9\xCD\xBB \x82t\xE9", 0x0E);
        console.present(page.state());
        wait_for_go();
        console.shutdown();
        return console.unicode() ? 3 : 0;
      },
      {{"LC_ALL", "C"}, {"TERM", "xterm"}});
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->wait_for_text("+=+ etT"));
  s->pump(100ms);
  const auto cell = s->cell(0, 0);
  EXPECT_EQ(cell.foreground, 3);  // yellow as brown plus bold
  EXPECT_TRUE(cell.bold);
  s->write("g");
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

TEST(TerminalConsole, NoConsoleWithoutATerminal) {
  const int null_input = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_input, 0);
  ASSERT_EQ(dup2(null_input, STDIN_FILENO), STDIN_FILENO);
  EXPECT_EQ(host::open_terminal_console(ignore_key), nullptr);
}

TEST(Cp437ToAscii, ApproximatesGlyphs) {
  const std::string in = "A\xC9\xCD\xB3\xDB\x82\x9A\xE1\x10";
  std::string out;
  for (char c : in) out += host::cp437_to_ascii(static_cast<std::uint8_t>(c));
  EXPECT_EQ(out, "A+=|#eUB>");
}

}  // namespace
