// The sysop's chat with the caller: a split screen for an ANSI caller on the
// ANSI emulator, one running text otherwise. Everything is drawn with the
// kit's output functions so that the caller sees the sysop's picture; word
// wrap and scrolling read the local screen back as the reference. What
// either side types is text: a control code is shown as its glyph
// (PUT_GLYPH), so a caller's escape sequences reach no terminal.
#include <cstring>

#include "comm/comm.h"
#include "console/console.h"
#include "door_kit/doorkit.h"
#include "door_kit/screen_repaint.h"
#include "emulation/emulator.h"

namespace {

constexpr int KEY_BACKSPACE = 8;
// What most terminals send for their Backspace key.
constexpr int KEY_DELETE = 127;
constexpr int KEY_FORM_FEED = 12;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESCAPE = 27;

constexpr int SYSOP_COLOUR = 15;
constexpr int CALLER_COLOUR = 11;
// A window row holds 79 characters; column 80 only ever holds the cursor.
constexpr int LAST_WINDOW_COLUMN = 79;

struct ChatWindow {
  int column, row;
  int overflow_row;  // the first row below the window
  int continue_row;  // where typing goes on after a scroll
  int colour;
};

// Where the door was when the sysop pressed F10.
struct SavedView {
  int column = 1, row = 1;
  int fore = 7, back = 0;
};

SavedView save_view() {
  SavedView view;
  view.column = UICURSORCOLUMN();
  view.row = UICURSORROW();
  view.fore = KZGETFOREGROUND();
  view.back = KZGETBACKGROUND();
  UISAVE(1, 1, 25, 80, CHATBUFFER);
  return view;
}

void next_row(ChatWindow& w) {
  ++w.row;
  w.column = 1;
  if (w.row == w.overflow_row) {
    SCROLL_CHAT_WINDOW(w.colour);
    w.row = w.continue_row;
  }
}

void handle_window_key(ChatWindow& w, int key) {
  if (key == KEY_ENTER || (key == ' ' && w.column == LAST_WINDOW_COLUMN)) {
    next_row(w);
    KZGOTOXY(w.column, w.row);
  } else if (key == KEY_BACKSPACE || key == KEY_DELETE) {
    if (w.column != 1) {
      KZPUTS("\b \b");
      --w.column;
    }
  } else if (w.column == LAST_WINDOW_COLUMN + 1) {
    std::uint8_t cells[160];
    UISAVE(w.row, 1, w.row, 80, cells);
    char line[256];
    for (int i = 0; i < LAST_WINDOW_COLUMN; ++i) line[i] = static_cast<char>(cells[i * 2]);
    line[LAST_WINDOW_COLUMN] = '\0';
    char word[256];
    SPLIT_LAST_WORD(line, word, key);
    next_row(w);
    KZGOTOXY(w.column, w.row);
    for (const char* p = word; *p; ++p) PUT_GLYPH(static_cast<std::uint8_t>(*p));
    w.column = static_cast<int>(std::strlen(word)) + 1;
  } else {
    PUT_GLYPH(key);
    ++w.column;
  }
}

void draw_separator() {
  KZGOTOXY(1, 11);
  KZSETCOLOR(14, 0);
  for (int i = 0; i < 80; ++i) KZPUTCH(205);
  KZGOTOXY(33, 11);
  KZPUTCH('[');
  KZSETCOLOR(10, 0);
  KZPUTS(" Chat Mode ");
  KZSETCOLOR(14, 0);
  KZPUTCH(']');
}

void split_screen_chat(const SavedView& view) {
  CLEAR_BOTH_SCREENS();
  draw_separator();
  KZGOTOXY(1, 1);
  KZSETCOLOR(SYSOP_COLOUR, 0);
  ChatWindow sysop{1, 1, 11, 5, SYSOP_COLOUR};
  ChatWindow caller{1, 12, 22, 16, CALLER_COLOUR};
  const ChatWindow* writer = &sysop;

  for (;;) {
    if (UIKEYPRESSED()) {
      const int key = KZGETCH();
      if (key == KEY_FORM_FEED || key == 0) continue;
      if (writer != &sysop) {
        KZSETCOLOR(SYSOP_COLOUR, 0);
        KZGOTOXY(sysop.column, sysop.row);
        writer = &sysop;
      }
      if (key == KEY_ESCAPE) break;
      handle_window_key(sysop, key);
    } else if (KZBAUDRATE != 0 && KZCOMMKEYPRESSED()) {
      // The caller's Escape is only a character: the chat is the sysop's.
      const int key = KZGETCH();
      if (key == KEY_FORM_FEED) continue;
      if (writer != &caller) {
        KZSETCOLOR(CALLER_COLOUR, 0);
        KZGOTOXY(caller.column, caller.row);
        writer = &caller;
      }
      handle_window_key(caller, key);
    } else {
      // Nothing from either side: give the processor away as KZGETCH does.
      TIMESLICE();
    }
  }

  CHAT = 0;
  KZSETCOLOR(view.fore, view.back);
  KZCLRSCR();
  REPAINT_SAVED_SCREEN(CHATBUFFER, true);
  KZSETCOLOR(view.fore, view.back);
  KZPUTS(" \b");
  KZGOTOXY(view.column, view.row);
}

void line_key(int key) {
  switch (key) {
    case KEY_BACKSPACE:
    case KEY_DELETE:
      KZPUTS("\b \b");
      break;
    case KEY_ENTER:
      KZPRINTF("\n\n");
      break;
    case ' ':
      KZPUTCH(' ');
      break;
    default:
      CHAT_WRAP_PUTCH(key);
  }
}

void line_mode_chat(const SavedView& view) {
  KZPRINTF("\nChat mode entered..........\n");
  for (;;) {
    END_IF_CARRIER_LOST();
    bool typed = false;
    if (UIKEYPRESSED() || TERMINAL->MBHIT()) {
      const int key = KZGETCH();
      if (key == KEY_ESCAPE) break;
      if (key != 0) line_key(key);
      typed = true;
    }
    if (KZBAUDRATE != 0 && KZCOMMKEYPRESSED()) {
      line_key(KZGETCH());
      typed = true;
    }
    if (!typed) TIMESLICE();
  }

  CHAT = 0;
  KZPRINTF("\nChat mode ended..........\n");
  delay(1000);
  // With RIPscrip the local screen was never saved; the caller's own screen
  // is what the RIPscrip scene left.
  if (KZEMULATORTYPE != 0) return;
  KZCLRSCR();
  REPAINT_SAVED_SCREEN(CHATBUFFER, false, view.row, view.column);
  KZPUTS("\b \b");
}

}  // namespace

void CHAT_MODE() {
  CHAT = 1;
  SavedView view;
  if (KZEMULATORTYPE == 0) view = save_view();
  if (KZANSICOLOR && KZEMULATORTYPE == 0) {
    split_screen_chat(view);
  } else {
    line_mode_chat(view);
  }
}

void CHAT_WRAP_PUTCH(int c) {
  if (UICURSORCOLUMN() == 80) {
    std::uint8_t cells[160];
    UISAVE(UICURSORROW(), 1, UICURSORROW(), LAST_WINDOW_COLUMN, cells);
    int space = 0;
    for (int k = LAST_WINDOW_COLUMN; k >= 2 && space == 0; --k) {
      if (cells[(k - 1) * 2] == ' ') space = k;
    }
    if (space != 0) {
      for (int i = 0; i < LAST_WINDOW_COLUMN - space; ++i) KZPUTS("\b \b");
      KZPRINTF(" \n");
      for (int k = space + 1; k <= LAST_WINDOW_COLUMN; ++k) PUT_GLYPH(cells[(k - 1) * 2]);
    }
  }
  PUT_GLYPH(c);
}

void SCROLL_CHAT_WINDOW(int colour) {
  int top;
  if (colour == SYSOP_COLOUR) {
    UISAVE(7, 1, 10, 80, SCROLLBUFFER);
    top = 1;
  } else {
    UISAVE(18, 1, 21, 80, SCROLLBUFFER);
    top = 12;
  }
  KZGOTOXY(1, top);
  for (int i = 0; i < 10; ++i) KZPUTS("\x1b[K\n");
  KZGOTOXY(1, top);
  KZSETCOLOR(colour, 0);
  // 80 characters fill a row, so the next one starts the row below.
  for (int i = 0; i < 4 * 80; ++i) PUT_GLYPH(SCROLLBUFFER[i * 2]);
}

void SPLIT_LAST_WORD(const char* line, char* word, int c) {
  word[0] = '\0';
  if (c == ' ') return;
  const char* space = std::strrchr(line, ' ');
  if (space == nullptr) {
    KZPRINTF("\n");
    word[0] = static_cast<char>(c);
    word[1] = '\0';
    return;
  }
  const std::size_t partial = std::strlen(space + 1);
  for (std::size_t i = 0; i <= partial; ++i) KZPUTS("\b \b");
  std::strcpy(word, space + 1);
  STRCHAR(word, c);
}
