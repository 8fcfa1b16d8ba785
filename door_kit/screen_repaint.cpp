#include "door_kit/screen_repaint.h"

#include "comm/comm.h"
#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"

namespace {

// The PC's pictures for the control codes as near as ASCII gets: smileys,
// suits, arrows, notes.
constexpr char CONTROL_PICTURES[] = " oo****.#o#mfdd*><|!PS_|^v><L-^v";
static_assert(sizeof CONTROL_PICTURES == 33);
constexpr int FULL_RIP = 2;

constexpr int LAST_TEXT_ROW = 23;
// The bottom-right cells of the text area are left out: writing there would
// scroll the caller's screen.
constexpr int LAST_COLUMN_OF_LAST_ROW = 78;

}  // namespace

void REPAINT_SAVED_SCREEN(const std::uint8_t* saved, bool colours, int stop_row, int stop_column) {
  int last_attribute = 0;
  for (int row = 1; row <= LAST_TEXT_ROW; ++row) {
    const int last_column = row == LAST_TEXT_ROW ? LAST_COLUMN_OF_LAST_ROW : 80;
    for (int column = 1; column <= last_column; ++column) {
      const std::uint8_t* cell = saved + ((row - 1) * 80 + (column - 1)) * 2;
      if (colours && cell[1] != last_attribute) {
        char sgr[82];
        KZPUTS(IBMTOANSI(cell[1], sgr));
        last_attribute = cell[1];
      }
      PUT_GLYPH(cell[0]);
      if (row == stop_row && column == stop_column) return;
    }
  }
}

void PUT_GLYPH(int c) {
  const auto byte = static_cast<std::uint8_t>(c);
  const bool control = byte < 0x20 || byte == 0x7F;
  if (!control) {
    KZPUTCH(byte);
    return;
  }
  // DEL is a glyph byte for the caller's line as it is; 0 is shown blank.
  const char caller = byte == 0x7F ? static_cast<char>(byte) : CONTROL_PICTURES[byte];
  if (KZEMULATORTYPE == FULL_RIP) {
    TERMINAL->PUTC(static_cast<std::uint8_t>(byte == 0x7F ? '^' : caller));
  } else {
    put_glyph(byte == 0 ? ' ' : byte);
  }
  if (KZBAUDRATE != 0 && KZCOMMISCARRIER()) KZCOMMPUTCH(static_cast<std::uint8_t>(caller));
}
