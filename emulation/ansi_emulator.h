// The local ANSI emulator: interprets the caller-bound byte stream (control
// characters and the ANSI sequences door output uses) on the sysop's text
// screen. Rows 1-23 are its text area; rows 24-25 belong to the status line.
#pragma once

#include <cstdint>

#include "emulation/emulator.h"

class KZANSIEMULATORCLASS : public EMULATORCLASS {
 public:
  KZANSIEMULATORCLASS() = default;

  void PUTC(std::uint8_t c) override;
  void put_bytes(const std::uint8_t* bytes, std::size_t length) override;
  std::int16_t TERMINALTYPE() override { return 1; }

  // Reads the run of decimal digits at `p` into `value` (16-bit arithmetic,
  // 0 when there is none); returns the first byte that is not a digit.
  static const std::uint8_t* ASCBIN(const std::uint8_t* p, std::int16_t& value);

  std::int16_t saved_row() const { return saved_row_; }
  std::int16_t saved_column() const { return saved_column_; }
  // 0 while no escape sequence is being collected.
  std::int16_t sequence_length() const { return sequence_length_; }

  static constexpr int SEQUENCE_CAPACITY = 255;

 private:
  struct SpecialByte {
    std::uint8_t byte;
    void (KZANSIEMULATORCLASS::*handler)();
  };
  static const SpecialByte SPECIAL_BYTES[8];

  // PUTC one byte at a time, for everything the run path does not take.
  void put_one(std::uint8_t c);
  void text_byte(std::uint8_t c);
  void after_escape(std::uint8_t c);
  void after_bracket(std::uint8_t c);
  void collect_parameter(std::uint8_t c);
  void perform_sequence(std::uint8_t final_byte);
  void move_cursor_by(int rows, int columns);
  void move_cursor_to(int row, int column);

  void bell();
  void backspace();
  void tab();
  void line_feed();
  void form_feed();
  void carriage_return();
  void escape();

  std::uint8_t sequence_[SEQUENCE_CAPACITY];
  std::int16_t sequence_length_ = 0;
  std::int16_t saved_row_ = 1;
  std::int16_t saved_column_ = 1;
};
