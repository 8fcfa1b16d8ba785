// ANSI interpretation on the local text screen. The hardware cursor is the
// only record of the position; it is read back whenever it is needed.
#include "emulation/ansi_emulator.h"

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "platform/dos.h"
#include "platform/pc.h"

void KZANSIEMULATORCLASS::glyph(std::uint8_t c) { UIPUTC(c); }
void KZANSIEMULATORCLASS::backspace() { UIPUTC(8); }
void KZANSIEMULATORCLASS::line_feed() { UIPUTC(10); }
void KZANSIEMULATORCLASS::carriage_return() { UIPUTC(13); }
void KZANSIEMULATORCLASS::bell() { dos_puts_raw("\a"); }

void KZANSIEMULATORCLASS::clear() {
  UIFILL(1, 1, LAST_TEXT_ROW, 80, ' ', 7);
  UICURSORMOVE(1, 1);
}

void KZANSIEMULATORCLASS::erase_to_end_of_row() {
  const int row = UICURSORROW();
  UIFILL(row, UICURSORCOLUMN(), row, 80, ' ', 7);
}

int KZANSIEMULATORCLASS::row() { return UICURSORROW(); }
int KZANSIEMULATORCLASS::column() { return UICURSORCOLUMN(); }
void KZANSIEMULATORCLASS::move_to(int row, int column) { UICURSORMOVE(row, column); }
int KZANSIEMULATORCLASS::attribute() { return (UIBACK << 4) | UIFORE; }

void KZANSIEMULATORCLASS::set_attribute(int attribute) {
  UIBACK = static_cast<std::int16_t>(attribute >> 4);
  UIFORE = static_cast<std::int16_t>(attribute & 15);
}

// PUTC, also for every byte the run path takes one at a time; the hint
// lets it be taken into both.
inline void KZANSIEMULATORCLASS::put_byte(std::uint8_t c) {
  if (sequence_length() == 0) {
    if (is_plain_text(c) && put_text_run(&c, 1, LAST_TEXT_ROW) == 1) return;
  } else if (is_digit(c) || (c == ';' && sequence_length() > 2)) {
    // A parameter byte only joins the sequence, once the cursor is known to
    // be off the status rows: read straight from the BIOS, as this runs for every one.
    std::uint8_t row, column;
    if (sequence_length() > 1 && bios_cursor_read(row, column) && row < LAST_TEXT_ROW) {
      append_parameter(c);
      return;
    }
  }
  put_one(c);
}

void KZANSIEMULATORCLASS::PUTC(std::uint8_t c) { put_byte(c); }

void KZANSIEMULATORCLASS::put_bytes(const std::uint8_t* bytes, std::size_t length) {
  const std::uint8_t* const end = bytes + length;
  while (bytes != end) {
    if (sequence_length() != 0 || !is_plain_text(*bytes)) {
      put_byte(*bytes++);
      continue;
    }
    const std::uint8_t* run_end = bytes + 1;
    while (run_end != end && is_plain_text(*run_end)) ++run_end;
    const std::size_t drawn = put_text_run(bytes, static_cast<std::size_t>(run_end - bytes), LAST_TEXT_ROW);
    if (drawn == 0) {
      put_one(*bytes++);
    } else {
      bytes += drawn;
    }
  }
}

void KZANSIEMULATORCLASS::put_one(std::uint8_t c) {
  // The sysop's screen may have been restored with the cursor on the status
  // rows; text must never be written there.
  if (UICURSORROW() > LAST_TEXT_ROW) {
    UIMOVE(2, 1, LAST_TEXT_ROW, 80, 1, 1);
    UIFILL(LAST_TEXT_ROW, 1, LAST_TEXT_ROW, 80, ' ', 7);
    UIFILL(24, 1, 25, 80, ' ', 0x70);
    UICURSORMOVE(LAST_TEXT_ROW, 1);
    DISPLAY_STATUS_LINE();
  }
  interpret(c);
}
