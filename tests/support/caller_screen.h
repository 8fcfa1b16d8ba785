// The caller's screen in tests: what the door sent over the line, shown on a
// libvterm terminal that behaves as the ANSI-BBS terminals callers use.
// Rows and columns are 1-based; characters are code page 437 bytes.
#pragma once

#include <poll.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdint>
#include <string>

#include "host/files/utf8.h"

namespace caller_test {

// What a clear does on the caller's terminal.
enum class Terminal {
  ansi_bbs,  // SyncTERM, NetRunner and the like: form feed and "\e[2J" also home the cursor
  xterm,     // xterm, PuTTY, macOS Terminal, tmux: libvterm as it is, "\e[2J" leaves the cursor, a form feed is a line feed
};

class CallerScreen {
 public:
  explicit CallerScreen(Terminal terminal = Terminal::ansi_bbs) : vt_(vterm_new(25, 80)), terminal_(terminal) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~CallerScreen() { vterm_free(vt_); }
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  // Feeds what has arrived on `fd` so far, without waiting; returns it.
  std::string feed_available(int fd) {
    std::string got;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    feed(got);
    return got;
  }
  void feed(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (terminal_ == Terminal::xterm && static_cast<unsigned char>(bytes[i]) < 0x80) {
        out += bytes[i];
      } else if (bytes[i] == '\f') {
        out += "\x1b[2J\x1b[H";
      } else if (bytes.compare(i, 4, "\x1b[2J") == 0) {
        out += "\x1b[2J\x1b[H";
        i += 3;
      } else if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
        // Code page 437's upper half kept apart from C1 controls: as U+E080-U+E0FF.
        out += host::utf8_encode(0xE000u + static_cast<unsigned char>(bytes[i]));
      } else {
        out += bytes[i];
      }
    }
    vterm_input_write(vt_, out.data(), out.size());
  }
  std::uint8_t character(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    if (cell.chars[0] == 0) return ' ';
    return static_cast<std::uint8_t>(cell.chars[0] >= 0xE000 ? cell.chars[0] - 0xE000 : cell.chars[0]);
  }
  // The cell's colours as a PC attribute (default colours: light grey on black).
  int attribute(int row, int column) const {
    static constexpr int PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const int fore = VTERM_COLOR_IS_INDEXED(&cell.fg) ? PC_COLOUR[cell.fg.indexed.idx & 7] : 7;
    const int back = VTERM_COLOR_IS_INDEXED(&cell.bg) ? PC_COLOUR[cell.bg.indexed.idx & 7] : 0;
    return (cell.attrs.blink ? 0x80 : 0) | (back << 4) | (cell.attrs.bold ? 8 : 0) | fore;
  }
  std::string row_text(int row, int column = 1, int length = 80) const {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(character(row, column + i));
    return text;
  }
  int cursor_row() const { return cursor().row + 1; }
  int cursor_column() const { return cursor().col + 1; }

 private:
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  VTerm* vt_;
  Terminal terminal_;
  VTermScreen* screen_;
};

}  // namespace caller_test
