// ANSI art drawn onto a canvas as tall as the file makes it, the way art
// tools show a file rather than the way a caller's 80 x 25 screen scrolls it
// away: every cell the file writes stays where it was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class AnsiCanvas {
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
  void put(std::uint8_t ch);
  void new_line();
  void control_sequence(std::uint8_t final);
  void select_graphic_rendition();
  void clear_cells(int row, int from, int to);
  std::uint8_t* cell(int row, int col);
  int param(std::size_t i, int fallback) const;

  int columns_;
  int rows_ = 1;
  int row_ = 0, col_ = 0, saved_row_ = 0, saved_col_ = 0;
  std::uint8_t attr_ = 0x07;
  bool bold_ = false, blink_ = false, inverse_ = false;
  int fg_ = 7, bg_ = 0;
  bool cut_ = false;
  bool wrap_pending_ = false;
  enum class State { text, escape, sequence } state_ = State::text;
  std::vector<int> params_;
  bool private_ = false;
  std::vector<std::uint8_t> cells_;
};

}  // namespace host
