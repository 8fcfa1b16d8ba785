// A PNG read back as RGB, for tests that look at the pixels they drew.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  }
  // Pixels of `colour` in the rectangle, corners included.
  int count(int x0, int y0, int x1, int y1, std::uint32_t colour) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += at(x, y) == colour;
    return n;
  }
};

// Empty (0 x 0) when the file is not a readable PNG.
inline RgbPicture read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbPicture out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

}  // namespace testing_support
