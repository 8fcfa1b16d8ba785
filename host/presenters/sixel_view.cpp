/*
 * Shows the EGA screen in a terminal as sixel images and picks the terminal's mouse reports out of
 * its input. A SixelArea fixes the cell size and the grid; SixelView::update() compares the screen
 * with what was last sent, widens the difference to whole cells and returns the bytes to send,
 * writing nothing itself. cell_to_ega() turns a reported cell back into an EGA position through
 * the same scaling that the drawing uses. terminal_shows_sixel() asks the terminal whether it can
 * show such images, and device_attributes_say_sixel() judges the reply.
 */
#include "host/presenters/sixel_view.h"

#include <poll.h>
#include <sixel.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/presenters/sdl_window.h"
#include "platform/graphics.h"

namespace host {
namespace {

// libsixel calls this with each piece of output; priv is the string that encode_cells() passed to
// sixel_output_new().
int append_bytes(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return size;
}

// Cells [c0, c1) x [r0, r1) of the picture as one sixel image.
std::string encode_cells(const SixelArea& a, const std::uint8_t* pixels, const std::uint8_t* palette, int c0, int r0,
                         int c1, int r1) {
  const int x0 = c0 * a.cell_width, y0 = r0 * a.cell_height;
  const int w = (c1 - c0) * a.cell_width, h = (r1 - r0) * a.cell_height;
  std::vector<unsigned char> scaled(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // Positions are taken in the whole picture, not in the piece, so a piece sent alone samples
    // the same EGA pixels as a full image and joins its neighbours without a seam.
    const int ey = picture_to_ega(y0 + y, a.height(), pc::EGA_HEIGHT);
    for (int x = 0; x < w; ++x)
      scaled[static_cast<std::size_t>(y) * w + x] =
          pixels[ey * pc::EGA_WIDTH + picture_to_ega(x0 + x, a.width(), pc::EGA_WIDTH)] & 15;
  }
  unsigned char rgb[16 * 3];
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t c = pc::ega_rgb(palette[i]);
    rgb[i * 3] = static_cast<unsigned char>(c >> 16);
    rgb[i * 3 + 1] = static_cast<unsigned char>(c >> 8);
    rgb[i * 3 + 2] = static_cast<unsigned char>(c);
  }
  std::string out;
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  if (SIXEL_SUCCEEDED(sixel_output_new(&output, append_bytes, &out, nullptr)) &&
      SIXEL_SUCCEEDED(sixel_dither_new(&dither, 16, nullptr))) {
    // The pixels are already indexes into these 16 colours, so the palette is given as it is and
    // diffusion stays off.
    sixel_dither_set_palette(dither, rgb);
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
    // A failed encoding may have appended part of an image already, so the partial output is
    // discarded.
    if (SIXEL_FAILED(sixel_encode(scaled.data(), w, h, 8, dither, output))) out.clear();
  }
  if (dither) sixel_dither_unref(dither);
  if (output) sixel_output_unref(output);
  return out;
}

}  // namespace

// A cell size outside the accepted range, or a terminal that reports no pixel size, leaves the
// SixelArea's default cell. For example, 80 x 25 cells on 640 x 400 pixels give 8 x 16 cells and
// 23 picture rows, if MAX_PICTURE_HEIGHT allows that many.
SixelArea sixel_area_for(int columns, int rows, int x_pixels, int y_pixels) {
  constexpr int STATUS_ROWS = 2, TEXT_COLUMNS = 80;
  SixelArea area;
  area.columns = std::clamp(columns, 1, TEXT_COLUMNS);
  if (columns > 0 && rows > 0 && x_pixels > 0 && y_pixels > 0) {
    const int width = x_pixels / columns, height = y_pixels / rows;
    if (width >= 4 && width <= 64 && height >= 6 && height <= 128) {
      area.cell_width = width;
      area.cell_height = height;
    }
  }
  area.rows = std::clamp(rows - STATUS_ROWS, 1, MAX_PICTURE_HEIGHT / area.cell_height);
  return area;
}

int picture_to_ega(int pos, int picture_extent, int ega_extent) { return window_to_screen(pos, picture_extent, ega_extent); }

// Returns the bytes that are not mouse reports, in order. The caller must pass the same pending
// string each time, since it carries a report cut off between reads. For example, "a", ESC [ < 0 ;
// 12 ; 5 M, "b" returns "ab" and adds the report {0, 12, 5, true}.
std::string take_mouse_reports(std::string_view bytes, std::string& pending, std::vector<TerminalMouse>& reports) {
  std::string input = pending + std::string(bytes), rest;
  pending.clear();
  std::size_t i = 0;
  while (i < input.size()) {
    if (input.compare(i, 3, "\x1b[<") != 0) {
      rest += input[i++];
      continue;
    }
    std::size_t j = i + 3;
    int numbers[3] = {0, 0, 0}, n = 0;
    bool digits = false;
    while (j < input.size() && n < 3) {
      const char c = input[j];
      if (c >= '0' && c <= '9') {
        // The cap keeps a long run of digits from overflowing the int.
        numbers[n] = std::min(numbers[n] * 10 + (c - '0'), 100000);
        digits = true;
      } else if (c == ';' && digits && n < 2) {
        ++n;
        digits = false;
      } else if ((c == 'M' || c == 'm') && digits && n == 2) {
        ++n;
        // Leaves j on the final letter, which the code below reads to tell a press (M) from a
        // release (m).
        break;
      } else {
        break;
      }
      ++j;
    }
    if (n == 3) {
      // Higher bits mark motion (32), the wheel (64) or modifier keys; such reports are swallowed
      // without being recorded.
      if ((numbers[0] & ~3) == 0 && (numbers[0] & 3) != 3)  // plain presses and releases
        reports.push_back({numbers[0] & 3, numbers[1], numbers[2], input[j] == 'M'});
      i = j + 1;
    } else if (j == input.size() && j - i < 32) {
      pending = input.substr(i);
      break;
    } else {
      rest += input[i++];  // not a report after all: the keys decide
    }
  }
  return rest;
}

EgaPoint cell_to_ega(const SixelArea& a, int column, int row) {
  // Terminal cells count from 1, and the cell's middle stands for the click: column 3 of 8-pixel
  // cells is picture pixel 20.
  return {picture_to_ega((column - 1) * a.cell_width + a.cell_width / 2, a.width(), pc::EGA_WIDTH),
          picture_to_ega((row - 1) * a.cell_height + a.cell_height / 2, a.height(), pc::EGA_HEIGHT)};
}

std::string SixelView::update_from_screen(std::uint64_t now_us) {
  const pc::EgaScreen ega = pc::ega_screen();
  return update(ega.pixels, ega.palette, now_us);
}

bool device_attributes_say_sixel(std::string_view reply) {
  const std::size_t start = reply.find("\x1b[?");
  if (start == std::string_view::npos) return false;
  const std::size_t end = reply.find('c', start);
  if (end == std::string_view::npos) return false;
  std::string_view params = reply.substr(start + 3, end - start - 3);
  while (!params.empty()) {
    const std::size_t semi = params.find(';');
    // The whole parameter must be 4, the code for sixel graphics: "62;4" matches, "64" does not.
    if (params.substr(0, semi) == "4") return true;
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return false;
}

bool terminal_shows_sixel(int in_fd, int out_fd, int timeout_ms) {
  termios saved{};
  if (tcgetattr(in_fd, &saved) != 0) return false;
  termios raw = saved;
  // Without ICANON the reply can be read although no newline ends it, and without ECHO it does not
  // appear on the screen.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_fd, TCSANOW, &raw);
  bool sixel = false;
  if (write(out_fd, "\x1b[c", 3) == 3) {
    std::string reply;
    // The reply ends with 'c'; what else arrives meanwhile is bounded.
    while (reply.size() < 128 && (reply.empty() || reply.back() != 'c')) {
      pollfd p{in_fd, POLLIN, 0};
      // poll() does the waiting, as VMIN and VTIME of 0 make read() return at once. The timeout
      // applies to each byte, not to the whole reply.
      if (poll(&p, 1, timeout_ms) <= 0) break;
      char c;
      if (read(in_fd, &c, 1) != 1) break;
      reply += c;
    }
    sixel = device_attributes_say_sixel(reply);
  }
  tcsetattr(in_fd, TCSANOW, &saved);
  return sixel;
}

std::string SixelView::update(const std::uint8_t* pixels, const std::uint8_t* palette, std::uint64_t now_us) {
  // The changed EGA rows and columns.
  const pc::EgaRect changed = shown_.changes(pixels, palette);
  const int top = changed.top, bottom = changed.bottom, left = changed.left, right = changed.right;
  holding_ = false;
  if (bottom < 0) return "";
  if (sent_any_ && now_us - last_us_ < MIN_INTERVAL_US) {
    // shown_ is left alone here, so the next call finds the same difference again, together with
    // anything newer.
    holding_ = true;
    return "";
  }
  // The cells whose pixels sample any changed EGA pixel.
  const auto first_cell = [](int ega, int ega_extent, int picture_extent, int cell) {
    // Rounds down to the first cell touched, while end_cell rounds up to the cell after the last.
    // With extents of 640 and 800 and 10-pixel cells, changed columns 100 to 103 cover picture
    // pixels 125 to 129, so the range is [12, 13).
    return static_cast<int>(static_cast<long long>(ega) * picture_extent / ega_extent) / cell;
  };
  const auto end_cell = [](int ega, int ega_extent, int picture_extent, int cell) {
    const long long end_pixel = (static_cast<long long>(ega + 1) * picture_extent + ega_extent - 1) / ega_extent;
    return static_cast<int>((end_pixel + cell - 1) / cell);
  };
  const SixelArea& a = area_;
  const int c0 = first_cell(left, pc::EGA_WIDTH, a.width(), a.cell_width);
  const int c1 = std::min(a.columns, end_cell(right, pc::EGA_WIDTH, a.width(), a.cell_width));
  const int r0 = first_cell(top, pc::EGA_HEIGHT, a.height(), a.cell_height);
  const int r1 = std::min(a.rows, end_cell(bottom, pc::EGA_HEIGHT, a.height(), a.cell_height));
  // ESC 7 saves the terminal's cursor and ESC 8 restores it after the image, so text output
  // continues where it was. Cursor positions count from 1, hence the + 1.
  std::string out = "\x1b" "7\x1b[" + std::to_string(r0 + 1) + ";" + std::to_string(c0 + 1) + "H";
  out += encode_cells(a, pixels, palette, c0, r0, c1, r1);
  out += "\x1b" "8";
  shown_.shown(pixels, palette);
  last_us_ = now_us;
  sent_any_ = true;
  return out;
}

}  // namespace host
