// ANSI interpretation on the local text screen. The hardware cursor is the
// only record of the position; it is read back whenever it is needed.
#include "emulation/ansi_emulator.h"

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace {

constexpr int LAST_TEXT_ROW = 23;

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

int clamp(int value, int high) { return value < 1 ? 1 : (value > high ? high : value); }

// Bytes outside a sequence that only draw a glyph: not one of SPECIAL_BYTES.
constexpr std::uint32_t SPECIAL_CONTROLS = (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) |
                                           (1u << 13) | (1u << 27);
inline bool is_plain_text(std::uint8_t c) { return c >= 32 ? c != 127 : !((SPECIAL_CONTROLS >> c) & 1); }

}  // namespace

const KZANSIEMULATORCLASS::SpecialByte KZANSIEMULATORCLASS::SPECIAL_BYTES[8] = {
    {7, &KZANSIEMULATORCLASS::bell},         {8, &KZANSIEMULATORCLASS::backspace},
    {9, &KZANSIEMULATORCLASS::tab},          {10, &KZANSIEMULATORCLASS::line_feed},
    {12, &KZANSIEMULATORCLASS::form_feed},   {13, &KZANSIEMULATORCLASS::carriage_return},
    {27, &KZANSIEMULATORCLASS::escape},      {127, &KZANSIEMULATORCLASS::backspace},
};

const std::uint8_t* KZANSIEMULATORCLASS::ASCBIN(const std::uint8_t* p, std::int16_t& value) {
  std::uint16_t v = 0;
  for (; is_digit(*p); ++p) v = static_cast<std::uint16_t>(v * 10 + (*p - '0'));
  value = static_cast<std::int16_t>(v);
  return p;
}

void KZANSIEMULATORCLASS::PUTC(std::uint8_t c) {
  if (sequence_length_ == 0) {
    if (is_plain_text(c) && put_text_run(&c, 1, LAST_TEXT_ROW) == 1) return;
  } else if (is_digit(c) || (c == ';' && sequence_length_ > 2)) {
    // A parameter byte only joins the sequence, once the cursor is known to
    // be off the status rows: read straight from the BIOS, as this runs for every one.
    std::uint8_t row, column;
    if (sequence_length_ > 1 && bios_cursor_read(row, column) && row < LAST_TEXT_ROW) {
      sequence_[sequence_length_++] = c;
      if (sequence_length_ == SEQUENCE_CAPACITY) sequence_length_ = 0;
      return;
    }
  }
  put_one(c);
}

void KZANSIEMULATORCLASS::put_bytes(const std::uint8_t* bytes, std::size_t length) {
  const std::uint8_t* const end = bytes + length;
  while (bytes != end) {
    if (sequence_length_ != 0 || !is_plain_text(*bytes)) {
      KZANSIEMULATORCLASS::PUTC(*bytes++);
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

void KZANSIEMULATORCLASS::text_byte(std::uint8_t c) {
  for (const SpecialByte& special : SPECIAL_BYTES) {
    if (special.byte == c) {
      (this->*special.handler)();
      return;
    }
  }
  UIPUTC(c);
}

void KZANSIEMULATORCLASS::bell() { dos_puts_raw("\a"); }

void KZANSIEMULATORCLASS::backspace() { UIPUTC(8); }

void KZANSIEMULATORCLASS::tab() {
  do {
    UIPUTC(' ');
  } while ((UICURSORCOLUMN() - 1) % 8 != 0);
}

void KZANSIEMULATORCLASS::line_feed() { UIPUTC(10); }

void KZANSIEMULATORCLASS::form_feed() {
  UIFILL(1, 1, LAST_TEXT_ROW, 80, ' ', 7);
  UICURSORMOVE(1, 1);
}

void KZANSIEMULATORCLASS::carriage_return() { UIPUTC(13); }

void KZANSIEMULATORCLASS::escape() {
  sequence_[0] = 27;
  sequence_length_ = 1;
}

void KZANSIEMULATORCLASS::after_escape(std::uint8_t c) {
  if (c == '[') {
    sequence_[sequence_length_++] = c;
    return;
  }
  UIPUTC(27);
  // A second ESC starts a sequence of its own; the first is shown.
  if (c == 27) return;
  UIPUTC(c);
  sequence_length_ = 0;
}

void KZANSIEMULATORCLASS::after_bracket(std::uint8_t c) {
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
    case 'K': {
      const int row = UICURSORROW();
      UIFILL(row, UICURSORCOLUMN(), row, 80, ' ', 7);
      break;
    }
    case 's':
      saved_row_ = static_cast<std::int16_t>(UICURSORROW());
      saved_column_ = static_cast<std::int16_t>(UICURSORCOLUMN());
      break;
    case 'u':
      UICURSORMOVE(saved_row_, saved_column_);
      break;
    default:
      break;  // ";" and everything else: the sequence is dropped unseen
  }
}

void KZANSIEMULATORCLASS::collect_parameter(std::uint8_t c) {
  if (c < 128 && (is_digit(c) || c == ';')) {
    sequence_[sequence_length_++] = c;
    if (sequence_length_ == SEQUENCE_CAPACITY) sequence_length_ = 0;
    return;
  }
  sequence_[sequence_length_++] = c;
  perform_sequence(c);
  sequence_length_ = 0;
}

void KZANSIEMULATORCLASS::perform_sequence(std::uint8_t final_byte) {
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
      if (n == 2) form_feed();
      break;
    case 'm':
      for (;;) {
        const int attribute = SETTEXTATTRIBUTE((UIBACK << 4) | UIFORE, n);
        UIBACK = static_cast<std::int16_t>(attribute >> 4);
        UIFORE = static_cast<std::int16_t>(attribute & 15);
        if (*p != ';') break;
        p = ASCBIN(p + 1, n);
      }
      break;
    case 'n':
      if (n == 6) UICURSORMOVE(saved_row_, saved_column_);
      break;
    default:
      break;
  }
}

void KZANSIEMULATORCLASS::move_cursor_by(int rows, int columns) {
  move_cursor_to(UICURSORROW() + rows, UICURSORCOLUMN() + columns);
}

void KZANSIEMULATORCLASS::move_cursor_to(int row, int column) {
  UICURSORMOVE(clamp(row, LAST_TEXT_ROW), clamp(column, 80));
}
