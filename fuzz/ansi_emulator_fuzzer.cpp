// Arbitrary bytes through the ANSI emulator's PUTC, cut into chunks with
// what the door does between its writes: the status line redrawn, or the
// cursor left on the status rows by a restored screen. After every byte the
// cursor is in the text area, the colours are colours, an escape sequence
// being collected fits its buffer, and the status rows (and the memory after
// the page) changed only when the byte found the cursor there and repaired
// the status line.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;

constexpr int FIRST_STATUS_CELL = 23 * 80 * 2;
constexpr int PAST_THE_PAGE = 80 * 2;

using StatusRows = std::array<std::uint8_t, 2 * 80 * 2 + PAST_THE_PAGE>;

StatusRows status_rows() {
  const auto* video = static_cast<const std::uint8_t*>(MK_FP(UIDISPLAYSEG, 0));
  StatusRows rows;
  std::copy(video + FIRST_STATUS_CELL, video + FIRST_STATUS_CELL + rows.size(), rows.begin());
  return rows;
}

void put(KZANSIEMULATORCLASS& ansi, std::uint8_t c) {
  const bool repair = UICURSORROW() > 23;
  const StatusRows before = status_rows();
  ansi.PUTC(c);
  const int row = UICURSORROW(), column = UICURSORCOLUMN();
  check(row >= 1 && row <= 23 && column >= 1 && column <= 80);
  check(UIFORE >= 0 && UIFORE <= 15 && UIBACK >= 0 && UIBACK <= 15);
  check(ansi.sequence_length() >= 0 && ansi.sequence_length() < KZANSIEMULATORCLASS::SEQUENCE_CAPACITY);
  check(ansi.saved_row() >= 1 && ansi.saved_row() <= 23 && ansi.saved_column() >= 1 && ansi.saved_column() <= 80);
  if (!repair) check(status_rows() == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::FakeMachine machine;
  machine.reset();
  UIINITIALIZE();
  STATUSLINE = 1;
  KZANSIEMULATORCLASS ansi;
  TERMINAL = &ansi;
  DISPLAY_STATUS_LINE();

  // Each chunk: a control byte (what happens first, and the chunk's length
  // in its low six bits), then the chunk.
  fuzz_support::Input in{data, size};
  while (in.size > 0) {
    const std::uint8_t control = in.byte();
    switch (control >> 6) {
      case 1:
        DISPLAY_STATUS_LINE();
        break;
      case 2:
        UICURSORMOVE(24 + (control & 1), 1 + in.byte() % 80);
        break;
      default:
        break;
    }
    for (std::size_t n = control & 0x3F; n > 0 && in.size > 0; --n) put(ansi, in.byte());
  }

  TERMINAL = nullptr;
  machine.streams.output.clear();
  return 0;
}
