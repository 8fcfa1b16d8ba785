// The caller's window size for door authors: what a telnet client reported,
// or what an ANSI terminal answers when asked, else 24 x 80.
#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "platform/caller_window.h"

std::int16_t KZCALLERROWS = 24;
std::int16_t KZCALLERCOLUMNS = 80;

namespace {

constexpr int LARGEST = 999;
// Cursor saved (the VT100 way and the ANSI.SYS way), sent as far down and
// right as it goes, reported, restored.
constexpr char SIZE_QUERY[] = "\x1b" "7\x1b[s\x1b[999;999H\x1b[6n\x1b[u\x1b" "8";
bool answered = false;

void store(int rows, int columns) {
  if (rows < 1 || columns < 1 || rows > LARGEST || columns > LARGEST) return;
  KZCALLERROWS = static_cast<std::int16_t>(rows);
  KZCALLERCOLUMNS = static_cast<std::int16_t>(columns);
  answered = true;
}

// "ESC [ rows ; columns R", Escape already read; false on anything else.
bool read_cursor_report(int& rows, int& columns) {
  if (COMM_WAIT_CHAR(1) != '[') return false;
  int* number = &rows;
  rows = columns = 0;
  for (int length = 0; length < 8; ++length) {
    const int c = COMM_WAIT_CHAR(1);
    if (c >= '0' && c <= '9') {
      *number = *number * 10 + (c - '0');
    } else if (c == ';' && number == &rows) {
      number = &columns;
    } else {
      return c == 'R' && number == &columns;
    }
  }
  return false;
}

}  // namespace

int KZCALLERSIZE() {
  int rows = 0, columns = 0;
  if (KZBAUDRATE != 0 && caller_window_size(KZSERIALPORT, rows, columns)) store(rows, columns);
  return answered ? 1 : 0;
}

int KZASKCALLERSIZE() {
  if (KZBAUDRATE == 0 || KZANSICOLOR == 0) return KZCALLERSIZE();
  KZCOMMPUTS(SIZE_QUERY);
  // Keys typed just before the answer are lost with it.
  for (int skipped = 0; skipped < 16; ++skipped) {
    const int c = COMM_WAIT_CHAR(1);
    if (c < 0) break;
    if (c != 27) continue;
    int rows = 0, columns = 0;
    if (read_cursor_report(rows, columns)) store(rows, columns);
    break;
  }
  return answered ? 1 : 0;
}

void SET_CALLER_SIZE(int rows, int columns) {
  store(rows < LARGEST ? rows : LARGEST, columns < LARGEST ? columns : LARGEST);
}

void RESET_CALLER_SIZE() {
  KZCALLERROWS = 24;
  KZCALLERCOLUMNS = 80;
  answered = false;
}
