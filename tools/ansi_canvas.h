// ANSI art on a canvas as tall as the file makes it, the way art tools show
// a file rather than the way a caller's 80 x 25 screen scrolls it away:
// every cell the file writes stays where it was written. The sequences are
// read by the door's own ANSI interpreter, so a file looks here as it does
// on the door's screen, with three differences the canvas is for: it is as
// wide as the file's SAUCE record says, it grows instead of scrolling, and a
// line end right after a row filled to its last column ends that row rather
// than leaving a blank one (art is written at its full width that way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulation/ansi_interpreter.h"

class AnsiCanvas : public AnsiInterpreter<AnsiCanvas> {
 public:
  // Hostile files cannot make a picture without end: rows past the limit are
  // dropped, and `cut()` says so.
  static constexpr int MAX_ROWS = 4000;
  static constexpr int MAX_COLUMNS = 1024;

  explicit AnsiCanvas(int columns = 80);
  void write(const std::uint8_t* data, std::size_t size);

  int columns() const { return columns_; }
  int rows() const { return rows_; }  // rows written, at least 1
  bool cut() const { return cut_; }
  // rows() * columns() cells, character then attribute.
  const std::uint8_t* cells() const { return cells_.data(); }

 private:
  friend class AnsiInterpreter<AnsiCanvas>;

  // The screen the interpreter draws on; rows and columns 1-based.
  void glyph(std::uint8_t c);
  void backspace();
  void line_feed();
  void carriage_return() { column_ = 1; }
  void bell() {}
  void clear();
  void erase_to_end_of_row();
  int row() const { return row_; }
  int column() const { return column_; }
  void move_to(int row, int column);
  static constexpr int last_row() { return MAX_ROWS; }
  int last_column() const { return columns_; }
  int attribute() const { return attribute_; }
  void set_attribute(int attribute) { attribute_ = attribute; }

  std::uint8_t* cell(int row, int column);
  void clear_cells(int row, int from, int to);

  int columns_;
  int rows_ = 1;
  // Past the last row the cursor stands on MAX_ROWS + 1, where nothing is kept.
  int row_ = 1, column_ = 1;
  int attribute_ = 0x07;
  bool cut_ = false;
  // The last glyph filled its row and the cursor went on to the next.
  bool wrapped_ = false;
  std::vector<std::uint8_t> cells_;
};
