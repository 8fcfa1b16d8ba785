/*
 * Keeps a picture of character and attribute byte pairs that grows downward as text is drawn.
 * write() sends plain bytes straight to glyph() and hands the rest, and whatever arrives inside an
 * open sequence, to interpret(). The cursor, the attribute and wrapped_ carry over from one call
 * to the next.
 */
#include "tools/ansi_canvas.h"

#include <algorithm>

AnsiCanvas::AnsiCanvas(int columns) : columns_(std::clamp(columns, 1, MAX_COLUMNS)) {
  cells_.reserve(static_cast<std::size_t>(columns_) * 2 * 25);
  cells_.resize(static_cast<std::size_t>(columns_) * 2);
  clear_cells(1, 1, columns_);
}

void AnsiCanvas::write(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (sequence_length() == 0 && is_plain_text(data[i])) {
      glyph(data[i]);
    } else {
      interpret(data[i]);
    }
  }
}

std::uint8_t* AnsiCanvas::cell(int row, int column) {
  if (row > rows_) {
    // Growing may move the cells, so a pointer from an earlier call must not be kept.
    cells_.resize(static_cast<std::size_t>(row) * columns_ * 2);
    for (int r = rows_ + 1; r <= row; ++r) clear_cells(r, 1, columns_);
    rows_ = row;
  }
  return &cells_[(static_cast<std::size_t>(row - 1) * columns_ + column - 1) * 2];
}

void AnsiCanvas::clear_cells(int row, int from, int to) {
  for (int c = from; c <= to; ++c) {
    std::uint8_t* p = &cells_[(static_cast<std::size_t>(row - 1) * columns_ + c - 1) * 2];
    p[0] = ' ';
    p[1] = 0x07;
  }
}

void AnsiCanvas::glyph(std::uint8_t c) {
  wrapped_ = false;
  if (row_ <= MAX_ROWS) {
    std::uint8_t* p = cell(row_, column_);
    p[0] = c;
    p[1] = static_cast<std::uint8_t>(attribute_);
  } else {
    cut_ = true;
  }
  if (column_ < columns_) {
    ++column_;
    return;
  }
  column_ = 1;
  line_feed();
  // Set after line_feed(), so that the next line end is swallowed: 80 letters and a line feed on
  // 80 columns reach row 2, not 3.
  wrapped_ = true;
}

void AnsiCanvas::backspace() {
  wrapped_ = false;
  if (column_ != 1) {
    --column_;
  } else if (row_ != 1) {
    --row_;
    column_ = columns_;
  }
}

void AnsiCanvas::line_feed() {
  if (wrapped_) {
    wrapped_ = false;  // the wrap went to the next row already
    return;
  }
  // The row stops at MAX_ROWS + 1, where glyph() just sets cut_.
  if (row_ <= MAX_ROWS) ++row_;
}

void AnsiCanvas::clear() {
  // The whole picture starts again.
  cells_.resize(static_cast<std::size_t>(columns_) * 2);
  rows_ = 1;
  clear_cells(1, 1, columns_);
  move_to(1, 1);
}

void AnsiCanvas::erase_to_end_of_row() {
  if (row_ > MAX_ROWS) return;
  // Called for its growth alone: clear_cells() needs the row to exist.
  cell(row_, 1);
  clear_cells(row_, column_, columns_);
}

void AnsiCanvas::move_to(int row, int column) {
  wrapped_ = false;
  row_ = row;
  column_ = column;
}
