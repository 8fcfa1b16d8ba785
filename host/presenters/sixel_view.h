// The EGA screen drawn in a terminal that shows sixel graphics: scaled to
// whole cells, above the status line's text rows, and sent again only where
// it changed, at most about 20 times a second. Encoding is libsixel's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/screen_image.h"

namespace host {

// The terminal's picture area: `columns` x `rows` cells of `cell_width` x
// `cell_height` pixels each.
struct SixelArea {
  int columns = 80, rows = 23;
  int cell_width = 8, cell_height = 16;
  int width() const { return columns * cell_width; }
  int height() const { return rows * cell_height; }
};

// The picture's area on a terminal of `columns` x `rows` cells (the status
// line's two rows left out) that reports `x_pixels` x `y_pixels` (0: it does
// not): its own cell size only when that is a sane one, 4-64 x 6-128
// pixels, else 8 x 16, and never more rows than MAX_PICTURE_HEIGHT pixels
// hold, so that no terminal's report can divide by zero or ask for a
// picture of gigabytes.
SixelArea sixel_area_for(int columns, int rows, int x_pixels, int y_pixels);
constexpr int MAX_PICTURE_HEIGHT = 4096;

// Whether a primary device attributes reply ("ESC [ ? 63 ; 1 ; 4 c")
// names sixel graphics (attribute 4).
bool device_attributes_say_sixel(std::string_view reply);
// Asks the terminal on `in_fd`/`out_fd` (its modes are left as found) for
// its device attributes; false when it does not answer within `timeout_ms`.
bool terminal_shows_sixel(int in_fd, int out_fd, int timeout_ms);

class SixelView {
 public:
  static constexpr std::uint64_t MIN_INTERVAL_US = 50'000;  // about 20 frames a second

  explicit SixelView(const SixelArea& area) : area_(area) {}
  // The bytes that bring the terminal's picture up to the frame (640 x 350
  // palette indices, 16 EGA colour values): for each changed band of cells,
  // a cursor move to it and its sixel image, between a cursor save and
  // restore. Empty when nothing changed, or when the last frame went out
  // less than MIN_INTERVAL_US ago (the change is kept for the next call).
  std::string update(const std::uint8_t* pixels, const std::uint8_t* palette, std::uint64_t now_us);
  // The same for the PC's graphics screen as it is now.
  std::string update_from_screen(std::uint64_t now_us);
  // The next update draws the whole picture (the terminal was cleared).
  void invalidate() { shown_.forget(); }
  // The last update held a change back for the frame rate.
  bool holding() const { return holding_; }
  const SixelArea& area() const { return area_; }

 private:
  SixelArea area_;
  ShownEgaScreen shown_;  // the frame as last sent
  std::uint64_t last_us_ = 0;
  bool sent_any_ = false;
  bool holding_ = false;
};

// A mouse report of a terminal in SGR mode ("ESC [ < b ; col ; row M|m"),
// cells 1-based.
struct TerminalMouse {
  int button = 0;  // 0 left, 1 middle, 2 right
  int column = 1, row = 1;
  bool press = true;
};
// Takes the SGR mouse reports out of `bytes` and returns the rest (keys).
// A report split across reads waits in `pending` (bounded).
std::string take_mouse_reports(std::string_view bytes, std::string& pending, std::vector<TerminalMouse>& reports);

// The EGA pixel at the centre of a cell (1-based) of the picture.
struct EgaPoint {
  int x, y;
};
EgaPoint cell_to_ega(const SixelArea& area, int column, int row);

// The EGA pixel a terminal pixel of the picture shows: centre sampling, the
// window's own scaling (window_to_screen).
int picture_to_ega(int pos, int picture_extent, int ega_extent);

}  // namespace host
