// Scrolling the EGA frame buffer. A text window over most of the screen
// scrolls every few lines of text; copying its rows each time would cost
// more than everything drawn in between. Instead the frame buffer lives in a
// ring: one block of shared memory mapped three times back to back, so that
// a screen's worth of bytes starting anywhere in the middle mapping is
// contiguous, and so are the rows just before it. A scroll moves the start
// of the screen by the scrolled rows and copies back only the rows that were
// meant to stay.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics.h"
#include "platform/graphics_state.h"

namespace pc {

namespace gfx {
// Page-aligned so that its whole pages can be handed back once the ring
// holds the screen.
alignas(4096) std::uint8_t flat_pixels[EGA_HEIGHT][EGA_WIDTH];
}  // namespace gfx

namespace {

constexpr std::size_t ROW = EGA_WIDTH;
constexpr std::size_t SCREEN = ROW * EGA_HEIGHT;

struct Ring {
  std::uint8_t* base = nullptr;  // three mappings of `size` bytes, back to back
  std::size_t size = 0;          // whole pages, at least a screen
  std::size_t start = 0;         // of row 0, in the middle mapping: [size, 2 * size)
  bool failed = false;
};
Ring ring;
bool ring_allowed = true;

bool map_ring() {
  if (ring.base) return true;
  if (ring.failed) return false;
  ring.failed = true;  // until it is made
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return false;
  const std::size_t size = (SCREEN + page - 1) / static_cast<std::size_t>(page) * static_cast<std::size_t>(page);
  // Close-on-exec: a sysop's shell gets neither the descriptor nor (below)
  // the mapping.
  const int fd = memfd_create("quellix-ega", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* area = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    area = mmap(nullptr, 3 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  bool mapped = area != MAP_FAILED;
  for (std::size_t i = 0; mapped && i < 3; ++i)
    mapped = mmap(static_cast<std::uint8_t*>(area) + i * size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                  fd, 0) != MAP_FAILED;
  close(fd);
  if (!mapped) {
    if (area != MAP_FAILED) munmap(area, 3 * size);
    return false;
  }
  madvise(area, 3 * size, MADV_DONTFORK);
  ring = {static_cast<std::uint8_t*>(area), size, size, false};
  return true;
}

void show_rows_at(std::uint8_t* row0) { gfx::state().pixels = reinterpret_cast<std::uint8_t(*)[EGA_WIDTH]>(row0); }

// The ring takes over the screen from the flat buffer, whose pages are given
// back: untouched again, they cost nothing.
void move_into_ring() {
  std::memcpy(ring.base + ring.start, gfx::flat_pixels, SCREEN);
  show_rows_at(ring.base + ring.start);
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0 && reinterpret_cast<std::uintptr_t>(gfx::flat_pixels) % static_cast<std::uintptr_t>(page) == 0)
    madvise(gfx::flat_pixels, SCREEN / static_cast<std::size_t>(page) * static_cast<std::size_t>(page), MADV_DONTNEED);
}

void move_out_of_ring() {
  std::memcpy(gfx::flat_pixels, ring.base + ring.start, SCREEN);
  show_rows_at(&gfx::flat_pixels[0][0]);
}

bool ring_in_use() { return ring.base && gfx::state().pixels == reinterpret_cast<std::uint8_t(*)[EGA_WIDTH]>(ring.base + ring.start); }

// The screen's start moves `rows` rows on, so that rows top .. bottom show
// what was below them; the rows above and below the region come back from
// where they now lie, `rows` rows before their place. The rows above go
// first: the bottom rows' new places wrap round the ring onto the old top
// rows. Each copy spans less than the ring, so no byte of it is reached at
// two addresses.
void scroll_ring(int top, int bottom, int rows) {
  if (!ring_in_use()) move_into_ring();
  const std::size_t shift = static_cast<std::size_t>(rows) * ROW;
  ring.start += shift;
  if (ring.start >= 2 * ring.size) ring.start -= ring.size;
  std::uint8_t* screen = ring.base + ring.start;
  show_rows_at(screen);
  std::memmove(screen, screen - shift, static_cast<std::size_t>(top) * ROW);
  std::uint8_t* below = screen + static_cast<std::size_t>(bottom + 1) * ROW;
  std::memmove(below, below - shift, static_cast<std::size_t>(EGA_HEIGHT - 1 - bottom) * ROW);
}

void scroll_flat(int left, int top, int right, int bottom, int rows) {
  std::uint8_t* pixels = ega_pixels();
  const auto width = static_cast<std::size_t>(right - left + 1);
  const std::size_t shift = static_cast<std::size_t>(rows) * ROW;
  // Each row's source lies below every row written before it, so the whole
  // move is one memmove when rows are contiguous.
  if (width == ROW) {
    std::memmove(pixels + top * ROW, pixels + top * ROW + shift, ROW * static_cast<std::size_t>(bottom - top + 1));
    return;
  }
  for (int y = top; y <= bottom; ++y) {
    std::uint8_t* to = pixels + y * ROW + left;
    std::memmove(to, to + shift, width);
  }
}

}  // namespace

void ega_scroll_up(int left, int top, int right, int bottom, int rows) {
  if (rows <= 0 || rows >= EGA_HEIGHT) return;
  left = std::max(left, 0);
  right = std::min(right, EGA_WIDTH - 1);
  top = std::max(top, 0);
  bottom = std::min(bottom, EGA_HEIGHT - 1 - rows);
  if (left > right || top > bottom) return;
  // The ring pays where the rows that stay are fewer than the rows that move.
  const int moving = bottom - top + 1;
  if (left == 0 && right == EGA_WIDTH - 1 && EGA_HEIGHT - moving < moving && ring_allowed && map_ring())
    scroll_ring(top, bottom, rows);
  else
    scroll_flat(left, top, right, bottom, rows);
  gfx::touch(left, top, right, bottom);
}

void set_frame_ring_allowed(bool allowed) {
  ring_allowed = allowed;
  if (!allowed && ring_in_use()) move_out_of_ring();
}

bool frame_ring_in_use() { return ring_in_use(); }

}  // namespace pc
