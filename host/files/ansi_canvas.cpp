#include "host/files/ansi_canvas.h"

#include <algorithm>

namespace host {

AnsiCanvas::AnsiCanvas(int columns) : columns_(std::clamp(columns, 1, MAX_COLUMNS)) {
  cells_.reserve(static_cast<std::size_t>(columns_) * 2 * 25);
  cells_.resize(static_cast<std::size_t>(columns_) * 2);
  clear_cells(0, 0, columns_ - 1);
}

std::uint8_t* AnsiCanvas::cell(int row, int col) {
  if (row >= rows_) {
    cells_.resize(static_cast<std::size_t>(row + 1) * columns_ * 2);
    for (int r = rows_; r <= row; ++r) {
      rows_ = r + 1;
      clear_cells(r, 0, columns_ - 1);
    }
  }
  return &cells_[(static_cast<std::size_t>(row) * columns_ + col) * 2];
}

void AnsiCanvas::clear_cells(int row, int from, int to) {
  for (int c = from; c <= to; ++c) {
    std::uint8_t* p = &cells_[(static_cast<std::size_t>(row) * columns_ + c) * 2];
    p[0] = ' ';
    p[1] = 0x07;
  }
}

int AnsiCanvas::param(std::size_t i, int fallback) const {
  return i < params_.size() && params_[i] > 0 ? params_[i] : fallback;
}

void AnsiCanvas::new_line() {
  col_ = 0;
  if (row_ + 1 >= MAX_ROWS) {
    cut_ = true;
    row_ = MAX_ROWS;  // past the end: further text is dropped
    return;
  }
  ++row_;
}

void AnsiCanvas::put(std::uint8_t ch) {
  // As on the door's screen, a row filled to its last column wraps only when
  // more text follows, so a full row that ends in CR LF takes one row.
  if (wrap_pending_) {
    wrap_pending_ = false;
    new_line();
  }
  if (row_ >= MAX_ROWS) return;
  std::uint8_t* p = cell(row_, col_);
  p[0] = ch;
  p[1] = attr_;
  if (col_ + 1 >= columns_)
    wrap_pending_ = true;
  else
    ++col_;
}

void AnsiCanvas::select_graphic_rendition() {
  if (params_.empty()) params_.push_back(0);
  for (int p : params_) {
    if (p == 0) {
      bold_ = blink_ = inverse_ = false;
      fg_ = 7;
      bg_ = 0;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5 || p == 6) {
      blink_ = true;
    } else if (p == 7) {
      inverse_ = true;
    } else if (p == 22) {
      bold_ = false;
    } else if (p == 25) {
      blink_ = false;
    } else if (p == 27) {
      inverse_ = false;
    } else if (p >= 30 && p <= 37) {
      fg_ = p - 30;
    } else if (p == 39) {
      fg_ = 7;
    } else if (p >= 40 && p <= 47) {
      bg_ = p - 40;
    } else if (p == 49) {
      bg_ = 0;
    } else if (p >= 90 && p <= 97) {
      fg_ = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      bg_ = p - 100 + 8;
    }
  }
  // ANSI counts red, green, blue upwards from bit 0; the PC blue, green, red.
  static const int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = ansi_to_pc[fg_ & 7] | (fg_ & 8) | (bold_ ? 8 : 0);
  int bg = ansi_to_pc[bg_ & 7] | (bg_ & 8) | (blink_ ? 8 : 0);
  if (inverse_) std::swap(fg, bg);
  attr_ = static_cast<std::uint8_t>((bg & 15) << 4 | (fg & 15));
}

void AnsiCanvas::control_sequence(std::uint8_t final) {
  if (private_) return;
  if (final != 'm') wrap_pending_ = false;  // mode switches (line wrap, cursor) change nothing drawn
  const int last_row = MAX_ROWS - 1, last_col = columns_ - 1;
  switch (final) {
    case 'A': row_ = std::max(0, std::min(row_, last_row) - param(0, 1)); break;
    case 'B': row_ = std::min(last_row, row_ + param(0, 1)); break;
    case 'C': col_ = std::min(last_col, col_ + param(0, 1)); break;
    case 'D': col_ = std::max(0, col_ - param(0, 1)); break;
    case 'H':
    case 'f':
      row_ = std::min(last_row, param(0, 1) - 1);
      col_ = std::min(last_col, param(1, 1) - 1);
      break;
    case 'J':
      if (param(0, 0) == 2) {  // the whole picture starts again
        cells_.resize(static_cast<std::size_t>(columns_) * 2);
        rows_ = 1;
        clear_cells(0, 0, last_col);
        row_ = col_ = 0;
      }
      break;
    case 'K':
      if (row_ < MAX_ROWS) {
        cell(row_, 0);
        int mode = param(0, 0);
        clear_cells(row_, mode == 0 ? col_ : 0, mode == 1 ? col_ : last_col);
      }
      break;
    case 'm': select_graphic_rendition(); break;
    case 's':
      saved_row_ = row_;
      saved_col_ = col_;
      break;
    case 'u':
      row_ = saved_row_;
      col_ = saved_col_;
      break;
    default: break;
  }
}

void AnsiCanvas::write(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    switch (state_) {
      case State::text:
        if (b == 0x1B) {
          state_ = State::escape;
        } else if (b == '\r') {
          wrap_pending_ = false;
          col_ = 0;
        } else if (b == '\n') {
          wrap_pending_ = false;
          new_line();
        } else if (b == '\t') {
          int next = std::min(columns_ - 1, (col_ / 8 + 1) * 8);
          // Past the last row nothing is drawn, so the column would never move.
          while (col_ < next && row_ < MAX_ROWS) put(' ');
        } else if (b == 0x08) {
          wrap_pending_ = false;
          col_ = std::max(0, col_ - 1);
        } else if (b != 0x07 && b != 0x00) {
          put(b);
        }
        break;
      case State::escape:
        if (b == '[') {
          state_ = State::sequence;
          params_.clear();
          private_ = false;
        } else if (b != 0x1B) {
          state_ = State::text;  // a two-byte escape draws nothing
        }
        break;
      case State::sequence:
        if (b >= '0' && b <= '9') {
          if (params_.empty()) params_.push_back(0);
          params_.back() = std::min(params_.back() * 10 + (b - '0'), 99999);
        } else if (b == ';') {
          if (params_.empty()) params_.push_back(0);
          if (params_.size() < 16) params_.push_back(0);
        } else if (b == '?' || b == '=' || b == '>') {
          private_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          control_sequence(b);
          state_ = State::text;
        } else if (b < 0x20 || b > 0x7E) {
          state_ = State::text;  // a broken sequence ends; the byte is text again
          --i;
        }
        break;
    }
  }
}

}  // namespace host
