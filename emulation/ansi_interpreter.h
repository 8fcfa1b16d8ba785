// The ANSI emulator's parser and state machine: the control bytes and
// escape sequences of caller-bound output, read once, here, and turned into
// a screen's operations. The sysop's text screen (KZANSIEMULATORCLASS) is one
// screen; quellix-render's tall canvas is another, so that the art tool and
// the door's screen never read a sequence differently.
//
// A screen derives from AnsiInterpreter<itself> and gives it, with 1-based
// rows and columns:
//   glyph(c)                 c drawn in the current colours; the cursor
//                            advances and wraps after the last column
//   backspace(), line_feed(), carriage_return(), bell()
//   clear()                  the text area blank in attribute 7, cursor home
//   erase_to_end_of_row()    spaces in attribute 7 from the cursor on; the
//                            cursor stays
//   row(), column(), move_to(row, column), last_row(), last_column()
//   attribute(), set_attribute(attribute)
#pragma once

#include <cstddef>
#include <cstdint>

#include "door_kit/doorkit.h"

template <typename Screen>
class AnsiInterpreter {
 public:
  static constexpr int SEQUENCE_CAPACITY = 255;

  // Reads the run of decimal digits at `p` into `value` (16-bit arithmetic,
  // 0 when there is none); returns the first byte that is not a digit.
  static const std::uint8_t* ASCBIN(const std::uint8_t* p, std::int16_t& value);

  // A byte that, outside a sequence, only draws its glyph: none of the
  // special bytes.
  static bool is_plain_text(std::uint8_t c) { return c >= 32 ? c != 127 : !((SPECIAL_CONTROLS >> c) & 1); }
  static bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

  std::int16_t saved_row() const { return saved_row_; }
  std::int16_t saved_column() const { return saved_column_; }
  // 0 while no escape sequence is being collected.
  std::int16_t sequence_length() const { return sequence_length_; }

 protected:
  // One byte, by the state the parser is in: the sequence length is the
  // state (0 text, 1 after ESC, 2 after ESC "[", 3 or more in parameters).
  void interpret(std::uint8_t c);

  // A digit, or a ";" after the first parameter byte: what interpret()
  // would do with it, for a screen that knows the byte joins the sequence.
  void append_parameter(std::uint8_t c) {
    sequence_[sequence_length_++] = c;
    if (sequence_length_ == SEQUENCE_CAPACITY) sequence_length_ = 0;
  }

 private:
  struct SpecialByte {
    std::uint8_t byte;
    void (AnsiInterpreter::*handler)();
  };
  static constexpr std::uint32_t SPECIAL_CONTROLS = (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) |
                                                    (1u << 13) | (1u << 27);
  static const SpecialByte SPECIAL_BYTES[8];

  Screen& screen() { return static_cast<Screen&>(*this); }

  static int clamp(int value, int high) { return value < 1 ? 1 : (value > high ? high : value); }

  void text_byte(std::uint8_t c);
  void bell_byte() { screen().bell(); }
  void backspace_byte() { screen().backspace(); }
  void tab_byte();
  void line_feed_byte() { screen().line_feed(); }
  void form_feed_byte() { screen().clear(); }
  void carriage_return_byte() { screen().carriage_return(); }
  void escape_byte();
  void after_escape(std::uint8_t c);
  void after_bracket(std::uint8_t c);
  void collect_parameter(std::uint8_t c);
  void perform_sequence(std::uint8_t final_byte);
  void move_cursor_by(int rows, int columns);
  void move_cursor_to(int row, int column);

  std::uint8_t sequence_[SEQUENCE_CAPACITY];
  std::int16_t sequence_length_ = 0;
  std::int16_t saved_row_ = 1;
  std::int16_t saved_column_ = 1;
};

// The longer members are defined out of the class, so that they are not all
// inline: the door's PUTC is fastest with the compiler's own choices there
// (bench/ansi_bench.cpp).

template <typename Screen>
const typename AnsiInterpreter<Screen>::SpecialByte AnsiInterpreter<Screen>::SPECIAL_BYTES[8] = {
    {7, &AnsiInterpreter::bell_byte},       {8, &AnsiInterpreter::backspace_byte},
    {9, &AnsiInterpreter::tab_byte},        {10, &AnsiInterpreter::line_feed_byte},
    {12, &AnsiInterpreter::form_feed_byte}, {13, &AnsiInterpreter::carriage_return_byte},
    {27, &AnsiInterpreter::escape_byte},    {127, &AnsiInterpreter::backspace_byte},
};

template <typename Screen>
const std::uint8_t* AnsiInterpreter<Screen>::ASCBIN(const std::uint8_t* p, std::int16_t& value) {
  std::uint16_t v = 0;
  for (; is_digit(*p); ++p) v = static_cast<std::uint16_t>(v * 10 + (*p - '0'));
  value = static_cast<std::int16_t>(v);
  return p;
}

template <typename Screen>
void AnsiInterpreter<Screen>::interpret(std::uint8_t c) {
  switch (sequence_length_) {
    case 0:
      text_byte(c);
      break;
    case 1:
      after_escape(c);
      break;
    case 2:
      after_bracket(c);
      break;
    default:
      collect_parameter(c);
      break;
  }
}

template <typename Screen>
void AnsiInterpreter<Screen>::text_byte(std::uint8_t c) {
  for (const SpecialByte& special : SPECIAL_BYTES) {
    if (special.byte == c) {
      (this->*special.handler)();
      return;
    }
  }
  screen().glyph(c);
}

template <typename Screen>
void AnsiInterpreter<Screen>::tab_byte() {
  do {
    screen().glyph(' ');
  } while ((screen().column() - 1) % 8 != 0);
}

template <typename Screen>
void AnsiInterpreter<Screen>::escape_byte() {
  sequence_[0] = 27;
  sequence_length_ = 1;
}

template <typename Screen>
void AnsiInterpreter<Screen>::after_escape(std::uint8_t c) {
  if (c == '[') {
    sequence_[sequence_length_++] = c;
    return;
  }
  screen().glyph(27);
  // A second ESC starts a sequence of its own; the first is shown.
  if (c == 27) return;
  screen().glyph(c);
  sequence_length_ = 0;
}

template <typename Screen>
void AnsiInterpreter<Screen>::after_bracket(std::uint8_t c) {
  if (c < 128 && is_digit(c)) {
    sequence_[sequence_length_++] = c;
    return;
  }
  sequence_length_ = 0;
  switch (c) {
    case 'A':
      move_cursor_by(-1, 0);
      break;
    case 'B':
      move_cursor_by(1, 0);
      break;
    case 'C':
      move_cursor_by(0, 1);
      break;
    case 'D':
      move_cursor_by(0, -1);
      break;
    case 'H':
    case 'F':
      move_cursor_to(1, 1);
      break;
    case 'K':
      screen().erase_to_end_of_row();
      break;
    case 's':
      saved_row_ = static_cast<std::int16_t>(screen().row());
      saved_column_ = static_cast<std::int16_t>(screen().column());
      break;
    case 'u':
      screen().move_to(saved_row_, saved_column_);
      break;
    default:
      break;  // ";" and everything else: the sequence is dropped unseen
  }
}

template <typename Screen>
void AnsiInterpreter<Screen>::collect_parameter(std::uint8_t c) {
  if (c < 128 && (is_digit(c) || c == ';')) {
    append_parameter(c);
    return;
  }
  sequence_[sequence_length_++] = c;
  perform_sequence(c);
  sequence_length_ = 0;
}

template <typename Screen>
void AnsiInterpreter<Screen>::perform_sequence(std::uint8_t final_byte) {
  std::int16_t n = 0;
  const std::uint8_t* p = ASCBIN(sequence_ + 2, n);
  switch (final_byte) {
    case 'A':
      move_cursor_by(-n, 0);
      break;
    case 'B':
      move_cursor_by(n, 0);
      break;
    case 'C':
      move_cursor_by(0, n);
      break;
    case 'D':
      move_cursor_by(0, -n);
      break;
    case 'H':
    case 'F': {
      if (*p != ';') {
        move_cursor_to(n, 1);
        break;
      }
      std::int16_t column = 0;
      const std::uint8_t* after = ASCBIN(p + 1, column);
      if (after != p + 1) move_cursor_to(n, column);
      break;
    }
    case 'J':
      if (n == 2) screen().clear();
      break;
    case 'm':
      for (;;) {
        screen().set_attribute(SETTEXTATTRIBUTE(screen().attribute(), n));
        if (*p != ';') break;
        p = ASCBIN(p + 1, n);
      }
      break;
    case 'n':
      if (n == 6) screen().move_to(saved_row_, saved_column_);
      break;
    default:
      break;
  }
}

template <typename Screen>
void AnsiInterpreter<Screen>::move_cursor_by(int rows, int columns) {
  move_cursor_to(screen().row() + rows, screen().column() + columns);
}

template <typename Screen>
void AnsiInterpreter<Screen>::move_cursor_to(int row, int column) {
  screen().move_to(clamp(row, screen().last_row()), clamp(column, screen().last_column()));
}
