// Builds ZYNRIP.FNT, the RIP text window's five bitmap fonts, from the
// installed console fonts: the 8 x 8 and 8 x 14 tables are the console
// glyphs for code page 437, the 7-wide tables the same glyphs without their
// rightmost column, and the 16 x 14 table the 8 x 14 glyphs doubled in width.
//
// Characters a font lacks come from the 8 x 16 font, squeezed to the height.
//
//   make_zynrip_font OUTPUT FONT8.psf.gz FONT14.psf.gz FONT16.psf.gz
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/psf_font.h"

namespace {

constexpr std::size_t HEADER_SIZE = 89;

std::uint16_t double_width(std::uint8_t row) {
  std::uint16_t wide = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (row & (0x80 >> bit)) wide |= static_cast<std::uint16_t>(0xC000 >> (2 * bit));
  return wide;
}

bool load(const char* path, int height, const host::PsfFont& taller, std::vector<std::uint8_t>& glyphs) {
  auto font = host::load_psf(path);
  if (!font || font->height != height || font->width != 8) {
    std::fprintf(stderr, "make_zynrip_font: %s is not an 8 x %d console font\n", path, height);
    return false;
  }
  std::vector<int> substituted;
  glyphs = host::cp437_glyphs(*font, &substituted, &taller);
  if (!substituted.empty()) {
    std::fprintf(stderr, "make_zynrip_font: %s lacks", path);
    for (int code : substituted) std::fprintf(stderr, " 0x%02X", code);
    std::fprintf(stderr, "; stand-ins used\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_zynrip_font OUTPUT FONT8.psf.gz FONT14.psf.gz FONT16.psf.gz\n");
    return 2;
  }
  auto font16 = host::load_psf(argv[4]);
  if (!font16) {
    std::fprintf(stderr, "make_zynrip_font: cannot read %s\n", argv[4]);
    return 1;
  }
  std::vector<std::uint8_t> g8, g14;
  if (!load(argv[2], 8, *font16, g8) || !load(argv[3], 14, *font16, g14)) return 1;

  std::vector<std::uint8_t> file(HEADER_SIZE, 0);
  const char title[] = "ZYNRIP.FNT bitmap fonts 8x8 7x8 8x14 7x14 16x14, code page 437\r\n\x1A";
  std::memcpy(file.data(), title, sizeof title - 1);
  file.insert(file.end(), g8.begin(), g8.end());
  for (std::uint8_t row : g8) file.push_back(row & 0xFE);
  file.insert(file.end(), g14.begin(), g14.end());
  for (std::uint8_t row : g14) file.push_back(row & 0xFE);
  for (std::uint8_t row : g14) {
    std::uint16_t wide = double_width(row);
    file.push_back(static_cast<std::uint8_t>(wide >> 8));
    file.push_back(static_cast<std::uint8_t>(wide));
  }
  if (file.size() != HEADER_SIZE + 18432) {
    std::fprintf(stderr, "make_zynrip_font: wrong table sizes\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "make_zynrip_font: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
