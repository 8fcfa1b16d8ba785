#include "host/png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "host/screen_image.h"
#include "platform/graphics.h"

namespace host {

bool write_rgb_png(const std::string& path, const std::uint32_t* pixels, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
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
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool write_ega_png(const std::string& path) {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(pc::EGA_WIDTH) * pc::EGA_HEIGHT);
  render_ega_rect(0, 0, pc::EGA_WIDTH - 1, pc::EGA_HEIGHT - 1, rgb.data());
  return write_rgb_png(path, rgb.data(), pc::EGA_WIDTH, pc::EGA_HEIGHT);
}

bool write_text_png(const std::string& path, const std::uint8_t* cells, bool blink) {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(TEXT_PIXELS_WIDTH) * TEXT_PIXELS_HEIGHT);
  if (!render_text_screen(cells, blink, rgb.data())) return false;
  return write_rgb_png(path, rgb.data(), TEXT_PIXELS_WIDTH, TEXT_PIXELS_HEIGHT);
}

}  // namespace host
