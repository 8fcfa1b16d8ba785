// Direct video and keyboard: the sysop's text screen written straight into
// the adapter's memory, one block store per row, synchronised with the
// display's retrace on a CGA so the screen does not snow.
#include <cstring>

#include "console/console.h"
#include "platform/pc.h"

std::int16_t UIDIRECT = 1;
std::uint16_t UIDISPLAYSEG = 0xB800;
std::uint16_t UIDISPLAYOFF = 0;
std::int16_t UIFORE = 7;
std::int16_t UIBACK = 0;

namespace {

constexpr std::uint16_t CGA_STATUS = 0x3DA;
constexpr std::uint16_t CGA_MODE = 0x3D8;

// Rectangle operations blank a CGA display while they copy.
void begin_block() {
  if (UIDIRECT) return;
  while (!(inportb(CGA_STATUS) & 0x08)) {
  }
  outportb(CGA_MODE, 0x25);
}

void end_block() {
  if (UIDIRECT) return;
  outportb(CGA_MODE, peekb(0x0040, 0x0065));
}

// Single stores go at the start of a horizontal retrace.
void wait_horizontal_retrace() {
  while (inportb(CGA_STATUS) & 0x01) {
  }
  while (!(inportb(CGA_STATUS) & 0x01)) {
  }
}

}  // namespace

std::uint8_t* cell_address(int row, int column) {
  return static_cast<std::uint8_t*>(
      MK_FP(UIDISPLAYSEG, static_cast<std::uint16_t>(UIDISPLAYOFF + (row - 1) * 160 + (column - 1) * 2)));
}

void UIINITIALIZE() {
  REGS r{};
  r.h.ah = 0x0F;
  int86(0x10, &r, &r);
  if (r.h.al != 2 && r.h.al != 3 && r.h.al != 7) {
    r.h.ah = 0x00;
    r.h.al = 3;
    int86(0x10, &r, &r);
  }
  r.h.ah = 0x05;
  r.h.al = 0;
  int86(0x10, &r, &r);
  r.h.ah = 0x12;
  r.h.bl = 0x10;
  int86(0x10, &r, &r);
  bool ega = r.h.bl != 0x10;
  r.h.ah = 0x0F;
  int86(0x10, &r, &r);
  if (r.h.al == 7) UIDISPLAYSEG = 0xB000;
  if (!ega && r.h.al != 7) UIDIRECT = 0;
}

void UIFILL(int top, int left, int bottom, int right, int character, int attribute) {
  const int width = right - left + 1;
  begin_block();
  for (int row = top; row <= bottom; ++row) {
    std::uint8_t* p = cell_address(row, left);
    for (int i = 0; i < width; ++i) {
      p[i * 2] = static_cast<std::uint8_t>(character);
      p[i * 2 + 1] = static_cast<std::uint8_t>(attribute);
    }
  }
  end_block();
}

void UIFILLONE(int row, int column, int character, int attribute) {
  std::uint8_t* p = cell_address(row, column);
  if (!UIDIRECT) {
    disable();
    wait_horizontal_retrace();
  }
  p[0] = static_cast<std::uint8_t>(character);
  p[1] = static_cast<std::uint8_t>(attribute);
  if (!UIDIRECT) enable();
}

void UISAVE(int top, int left, int bottom, int right, void* buffer) {
  const std::size_t row_bytes = static_cast<std::size_t>(right - left + 1) * 2;
  auto* out = static_cast<std::uint8_t*>(buffer);
  begin_block();
  for (int row = top; row <= bottom; ++row, out += row_bytes) {
    std::memcpy(out, cell_address(row, left), row_bytes);
  }
  end_block();
}

void UIRESTORE(int top, int left, int bottom, int right, const void* buffer) {
  const std::size_t row_bytes = static_cast<std::size_t>(right - left + 1) * 2;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  begin_block();
  for (int row = top; row <= bottom; ++row, in += row_bytes) {
    std::memcpy(cell_address(row, left), in, row_bytes);
  }
  end_block();
}

void UIMOVE(int top, int left, int bottom, int right, int dest_top, int dest_left) {
  const int rows = bottom - top + 1;
  const int columns = right - left + 1;
  std::uint8_t* source = cell_address(top, left);
  std::uint8_t* destination = cell_address(dest_top, dest_left);
  begin_block();
  if (destination > source) {
    // Backwards from the bottom-right cell, so an overlapping copy reads
    // every cell before it is overwritten.
    for (int r = rows - 1; r >= 0; --r) {
      for (int c = columns - 1; c >= 0; --c) {
        std::uint8_t* s = source + r * 160 + c * 2;
        std::uint8_t* d = destination + r * 160 + c * 2;
        d[0] = s[0];
        d[1] = s[1];
      }
    }
  } else {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        std::uint8_t* s = source + r * 160 + c * 2;
        std::uint8_t* d = destination + r * 160 + c * 2;
        d[0] = s[0];
        d[1] = s[1];
      }
    }
  }
  end_block();
}

void UIOUTSTR(int row, int column, const char* s) {
  std::uint8_t* p = cell_address(row, column);
  for (; *s; ++s, p += 2) {
    if (!UIDIRECT) {
      disable();
      wait_horizontal_retrace();
    }
    p[0] = static_cast<std::uint8_t>(*s);
    if (!UIDIRECT) enable();
  }
}

int UIKEYPRESSED() {
  REGS r{};
  r.h.ah = 0x01;
  int86(0x16, &r, &r);
  return (r.x.flags & FLAG_ZERO) ? 0 : 1;
}

int UIGETKEY() {
  while (!UIKEYPRESSED()) {
  }
  REGS r{};
  r.h.ah = 0x00;
  int86(0x16, &r, &r);
  return r.h.al != 0 ? r.h.al : 256 + r.h.ah;
}
