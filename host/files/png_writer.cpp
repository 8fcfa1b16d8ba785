#include "host/files/png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "host/files/screen_image.h"
#include "platform/graphics.h"

namespace host {

namespace {

// libpng's set-up and error handling around a routine that writes the rows;
// `output` tells libpng where the bytes go.
template <typename Output, typename WriteRows>
bool encode_png(Output output, WriteRows write_rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  output(png);
  write_rows(png, info);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

template <typename WriteRows>
bool write_png(const std::string& path, WriteRows write_rows) {
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  if (!f) return false;
  const bool written = encode_png([f](png_structp png) { png_init_io(png, f); }, write_rows);
  return std::fclose(f) == 0 && written;
}

// A 4-bit palette image, its rows handed over one at a time.
auto packed_rows(int width, int height, const std::uint32_t* palette,
                 const std::function<const std::uint8_t*(int y)>& row) {
  return [=, &row](png_structp png, png_infop info) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i)
      colours[i] = {static_cast<png_byte>(palette[i] >> 16), static_cast<png_byte>(palette[i] >> 8),
                    static_cast<png_byte>(palette[i])};
    png_set_PLTE(png, info, colours, 16);
    // Screen pictures are runs of few colours, where every filter makes the
    // file larger. Level 5 compresses them within 2 % of zlib's default
    // level in 70 % of its time; the fastest level leaves them a third
    // larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 5);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, row(y));
  };
}

}  // namespace

bool write_packed_png_rows(const std::string& path, int width, int height, const std::uint32_t* palette,
                           const std::function<const std::uint8_t*(int y)>& row) {
  return write_png(path, packed_rows(width, height, palette, row));
}

std::string palette_png(const std::uint8_t* indices, int stride, int width, int height, const std::uint32_t* palette) {
  std::string out;
  std::vector<std::uint8_t> packed((static_cast<std::size_t>(width) + 1) / 2);
  const std::function<const std::uint8_t*(int)> row = [&](int y) {
    pack_pixels(indices + static_cast<std::size_t>(y) * stride, width, packed.data());
    return packed.data();
  };
  const auto append = [](png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
  };
  const bool encoded = encode_png([&](png_structp png) { png_set_write_fn(png, &out, append, nullptr); },
                                  packed_rows(width, height, palette, row));
  return encoded ? out : std::string();
}

bool write_packed_png(const std::string& path, const std::uint8_t* packed, int width, int height,
                      const std::uint32_t* palette) {
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 1) / 2;
  return write_packed_png_rows(path, width, height, palette, [&](int y) { return packed + y * row_bytes; });
}

void pack_pixels(const std::uint8_t* indices, int width, std::uint8_t* packed) {
  for (int x = 0; x + 1 < width; x += 2)
    packed[x / 2] = static_cast<std::uint8_t>((indices[x] & 15) << 4 | (indices[x + 1] & 15));
  if (width & 1) packed[width / 2] = static_cast<std::uint8_t>((indices[width - 1] & 15) << 4);
}

bool write_palette_png(const std::string& path, const std::uint8_t* indices, int width, int height,
                       const std::uint32_t* palette) {
  std::vector<std::uint8_t> packed((static_cast<std::size_t>(width) + 1) / 2);
  return write_packed_png_rows(path, width, height, palette, [&](int y) {
    pack_pixels(indices + static_cast<std::size_t>(y) * width, width, packed.data());
    return packed.data();
  });
}

bool write_rgb_png(const std::string& path, const std::uint32_t* pixels, int width, int height) {
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  return write_png(path, [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint32_t c = pixels[y * width + x];
        row[3 * x] = static_cast<png_byte>(c >> 16);
        row[3 * x + 1] = static_cast<png_byte>(c >> 8);
        row[3 * x + 2] = static_cast<png_byte>(c);
      }
      png_write_row(png, row.data());
    }
  });
}

bool write_ega_png(const std::string& path) {
  pc::EgaScreen screen = pc::ega_screen();
  std::uint32_t palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = pc::ega_rgb(screen.palette[i]);
  return write_palette_png(path, screen.pixels, pc::EGA_WIDTH, pc::EGA_HEIGHT, palette);
}

bool write_text_png(const std::string& path, const std::uint8_t* cells, bool blink) {
  // A text row at a time: 16 pixel rows of 80 cells.
  constexpr std::size_t ROW_BYTES = TEXT_PIXELS_WIDTH / 2;
  std::uint8_t text_row[ROW_BYTES * 16];
  return write_packed_png_rows(path, TEXT_PIXELS_WIDTH, TEXT_PIXELS_HEIGHT, text_palette(), [&](int y) {
    if (y % 16 == 0) render_text_packed(cells + (y / 16) * 80 * 2, 80, 1, blink, text_row);
    return text_row + (y % 16) * ROW_BYTES;
  });
}

}  // namespace host
