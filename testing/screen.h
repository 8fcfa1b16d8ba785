// A terminal's screen as a test reads it: what a door sent, drawn by
// libvterm as the ANSI-BBS terminals callers use draw it. Rows and columns
// count from 1, as KZGOTOXY's do; text is UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace doortest {

// What the terminal does with bytes 0x80-0xFF: code page 437 shows each as
// one glyph; UTF-8 decodes them.
enum class Charset { cp437, utf8 };

struct Cell {
  std::string text = " ";   // the character in UTF-8
  char32_t code = U' ';     // its Unicode code point
  std::uint8_t cp437 = ' '; // its code page 437 byte ('?' when it has none)
  // The PC's text attribute: background * 16 + foreground (0-15), bit 7
  // blink; bold is the bright half of the foreground.
  int attribute = 0x07;
  int foreground() const { return attribute & 0x0F; }
  int background() const { return (attribute >> 4) & 0x07; }
  bool blink() const { return (attribute & 0x80) != 0; }
};

class Screen {
 public:
  Screen(int rows, int columns, Charset charset);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Bytes as they reach the terminal, in any pieces.
  void feed(std::string_view bytes);
  // Where the terminal's own answers go (a cursor position report, device
  // attributes): back over the line to the door.
  void on_answer(std::function<void(std::string_view)> answer) { answer_ = std::move(answer); }
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  Charset charset() const { return charset_; }
  Cell cell(int row, int column) const;
  // The row's text, trailing blanks removed.
  std::string row_text(int row) const;
  // `length` cells from `column`, blanks kept.
  std::string text_at(int row, int column, int length) const;
  // Every row joined by '\n', trailing blank rows removed.
  std::string text() const;
  bool contains(std::string_view text) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  // The whole screen in a frame, with the cursor's place: for failure
  // messages.
  std::string framed() const;

 private:
  struct Terminal;
  std::unique_ptr<Terminal> terminal_;
  int rows_, columns_;
  Charset charset_;
  bool cursor_visible_ = true;
  std::string held_;  // the start of an erase-screen sequence cut by a read
  std::function<void(std::string_view)> answer_;
};

}  // namespace doortest
