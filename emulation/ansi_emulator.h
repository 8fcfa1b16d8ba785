// The local ANSI emulator: interprets the caller-bound byte stream (control
// characters and the ANSI sequences door output uses) on the sysop's text
// screen. Rows 1-23 are its text area; rows 24-25 belong to the status line.
#pragma once

#include <cstdint>

#include "emulation/ansi_interpreter.h"
#include "emulation/emulator.h"

class KZANSIEMULATORCLASS : public EMULATORCLASS, public AnsiInterpreter<KZANSIEMULATORCLASS> {
 public:
  KZANSIEMULATORCLASS() = default;

  void PUTC(std::uint8_t c) override;
  void put_bytes(const std::uint8_t* bytes, std::size_t length) override;
  std::int16_t TERMINALTYPE() override { return 1; }

 private:
  friend class AnsiInterpreter<KZANSIEMULATORCLASS>;
  static constexpr int LAST_TEXT_ROW = 23;

  void put_byte(std::uint8_t c);
  // PUTC one byte at a time, for everything the run path does not take.
  void put_one(std::uint8_t c);

  // The text screen, as the interpreter draws on it (console calls).
  void glyph(std::uint8_t c);
  void backspace();
  void line_feed();
  void carriage_return();
  void bell();
  void clear();
  void erase_to_end_of_row();
  int row();
  int column();
  void move_to(int row, int column);
  static constexpr int last_row() { return LAST_TEXT_ROW; }
  static constexpr int last_column() { return 80; }
  int attribute();
  void set_attribute(int attribute);
};
