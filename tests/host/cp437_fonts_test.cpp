#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/files/cp437.h"
#include "host/files/cp437_fonts.h"
#include "host/files/psf_font.h"
#include "platform/graphics_fonts.h"

namespace {

const std::uint8_t* glyph(int height, int code) {
  if (height == 8) return host::CP437_FONT8[code];
  if (height == 14) return host::CP437_FONT14[code];
  return host::CP437_FONT16[code];
}

std::string hex_rows(const std::uint8_t* rows, int height) {
  std::string out;
  char text[4];
  for (int r = 0; r < height; ++r) {
    std::snprintf(text, sizeof text, r ? " %02X" : "%02X", rows[r]);
    out += text;
  }
  return out;
}

}  // namespace

// The PC's own shapes: double lines apart from single ones and joining them,
// solid pointers rather than arrows, the half blocks and shades.
TEST(Cp437Fonts, CodesHaveThePcsGlyphs) {
  struct Case {
    int height, code;
    const char* rows;
  } cases[] = {
      {8, 0xC9, "00 00 3F 30 37 36 36 36"},
      {8, 0xCD, "00 00 FF 00 FF 00 00 00"},
      {8, 0xBB, "00 00 FE 06 F6 36 36 36"},
      {8, 0xBA, "36 36 36 36 36 36 36 36"},
      {8, 0xC8, "36 36 37 30 3F 00 00 00"},
      {8, 0xBC, "36 36 F6 06 FE 00 00 00"},
      {8, 0xCE, "36 36 F7 00 F7 36 36 36"},
      {8, 0xC4, "00 00 00 00 FF 00 00 00"},
      {8, 0xB3, "18 18 18 18 18 18 18 18"},
      {8, 0x10, "80 E0 F8 FE F8 E0 80 00"},
      {8, 0x11, "02 0E 3E FE 3E 0E 02 00"},
      {8, 0x1E, "00 18 3C 7E FF FF 00 00"},
      {8, 0x1F, "00 FF FF 7E 3C 18 00 00"},
      {8, 0xDC, "00 00 00 00 FF FF FF FF"},
      {8, 0xDD, "F0 F0 F0 F0 F0 F0 F0 F0"},
      {8, 0xB1, "55 AA 55 AA 55 AA 55 AA"},
      {14, 0xC9, "00 00 00 00 00 3F 30 37 36 36 36 36 36 36"},
      {14, 0xCD, "00 00 00 00 00 FF 00 FF 00 00 00 00 00 00"},
      {14, 0xBC, "36 36 36 36 36 F6 06 FE 00 00 00 00 00 00"},
      {14, 0xCE, "36 36 36 36 36 F7 00 F7 36 36 36 36 36 36"},
      {14, 0xBA, "36 36 36 36 36 36 36 36 36 36 36 36 36 36"},
      {14, 0xC4, "00 00 00 00 00 00 00 FF 00 00 00 00 00 00"},
      {14, 0x10, "00 00 00 80 C0 E0 F8 FE F8 E0 C0 80 00 00"},
      {14, 0x11, "00 00 00 02 06 0E 3E FE 3E 0E 06 02 00 00"},
      {14, 0x1E, "00 00 00 00 10 38 38 7C 7C FE FE 00 00 00"},
      {14, 0x1F, "00 00 00 00 FE FE 7C 7C 38 38 10 00 00 00"},
      {14, 0xDF, "FF FF FF FF FF FF FF 00 00 00 00 00 00 00"},
      {14, 0xB0, "11 44 11 44 11 44 11 44 11 44 11 44 11 44"},
      {16, 0xC9, "00 00 00 00 00 3F 30 37 36 36 36 36 36 36 36 36"},
      {16, 0xCD, "00 00 00 00 00 FF 00 FF 00 00 00 00 00 00 00 00"},
      {16, 0xBB, "00 00 00 00 00 FE 06 F6 36 36 36 36 36 36 36 36"},
      {16, 0xC8, "36 36 36 36 36 37 30 3F 00 00 00 00 00 00 00 00"},
      {16, 0xCE, "36 36 36 36 36 F7 00 F7 36 36 36 36 36 36 36 36"},
      {16, 0xB5, "18 18 18 18 18 F8 18 F8 18 18 18 18 18 18 18 18"},
      {16, 0xD1, "00 00 00 00 00 FF 00 FF 18 18 18 18 18 18 18 18"},
      {16, 0xC4, "00 00 00 00 00 00 00 FF 00 00 00 00 00 00 00 00"},
      {16, 0x10, "00 80 C0 E0 F0 F8 FE F8 F0 E0 C0 80 00 00 00 00"},
      {16, 0x11, "00 02 06 0E 1E 3E FE 3E 1E 0E 06 02 00 00 00 00"},
      {16, 0x1E, "00 00 00 00 10 38 38 7C 7C FE FE 00 00 00 00 00"},
      {16, 0x1F, "00 00 00 00 FE FE 7C 7C 38 38 10 00 00 00 00 00"},
      {16, 0xDB, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
      {16, 0xDC, "00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF FF"},
      {16, 0xDE, "0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F 0F"},
      {16, 0xB2, "DD 77 DD 77 DD 77 DD 77 DD 77 DD 77 DD 77 DD 77"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex_rows(glyph(c.height, c.code), c.height), c.rows)
        << "8 x " << c.height << " code 0x" << std::hex << c.code;
}

TEST(Cp437Fonts, EveryCodeHasItsOwnBitmapButTheBlanks) {
  for (int height : {8, 14, 16}) {
    std::map<std::string, int> seen;
    for (int code = 0; code < 256; ++code) {
      std::string bitmap = hex_rows(glyph(height, code), height);
      bool blank = bitmap.find_first_not_of("0 ") == std::string::npos;
      if (code == 0x00 || code == 0x20 || code == 0xFF) {
        EXPECT_TRUE(blank) << "8 x " << height << " code " << code;
        continue;
      }
      EXPECT_FALSE(blank) << "8 x " << height << " code " << code;
      auto [it, fresh] = seen.emplace(bitmap, code);
      EXPECT_TRUE(fresh) << "8 x " << height << ": codes " << it->second << " and " << code << " look alike";
    }
  }
}

// The graphics library's font 0 and the RIP text window's font file carry the
// same glyphs as the text screen.
TEST(Cp437Fonts, GraphicsFontAndZynripFontUseTheSameGlyphs) {
  for (int code = 0; code < 256; ++code)
    ASSERT_EQ(hex_rows(pc::gfx::FONT8X8[code], 8), hex_rows(host::CP437_FONT8[code], 8)) << code;
  std::ifstream in(QUELLIX_BINARY_DIR "/ZYNRIP.FNT", std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 89u + 18432u);
  const std::uint8_t* font8 = &file[89];
  const std::uint8_t* font14 = font8 + 2 * 256 * 8;
  for (int code = 0; code < 256; ++code) {
    ASSERT_EQ(hex_rows(font8 + code * 8, 8), hex_rows(host::CP437_FONT8[code], 8)) << code;
    ASSERT_EQ(hex_rows(font14 + code * 14, 14), hex_rows(host::CP437_FONT14[code], 14)) << code;
  }
}

namespace {

// A font of 8 x 2 glyphs whose table gives glyph i the characters listed.
host::PsfFont tiny_font(const char* name, const std::vector<std::vector<char32_t>>& table) {
  host::PsfFont font;
  font.name = name;
  font.width = 8;
  font.height = 2;
  font.row_bytes = 1;
  font.glyph_count = static_cast<int>(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    font.glyphs.push_back(static_cast<std::uint8_t>(i));
    font.glyphs.push_back(static_cast<std::uint8_t>(i >> 8 | 0x80));
    for (char32_t ch : table[i]) font.by_unicode.emplace(ch, static_cast<int>(i));
  }
  return font;
}

// Every code its own glyph, except those in `skip`.
std::vector<std::vector<char32_t>> full_table(std::initializer_list<int> skip = {}) {
  std::vector<std::vector<char32_t>> table;
  table.push_back({U' ', 0x00A0});
  for (int code = 1; code < 255; ++code) {
    if (code == 0x20 || std::find(skip.begin(), skip.end(), code) != skip.end()) continue;
    table.push_back({host::cp437_to_unicode(static_cast<std::uint8_t>(code))});
  }
  return table;
}

}  // namespace

TEST(Cp437FontBuilder, StandInsAreRefusedAndNamedUnlessALaterFontHasTheGlyph) {
  // Single lines standing in for the double ones, as the Uni2 console fonts do.
  auto table = full_table({0xCD, 0xBA});
  for (auto& chars : table) {
    if (chars[0] == 0x2500) chars.push_back(0x2550);
    if (chars[0] == 0x2502) chars.push_back(0x2551);
  }
  host::PsfFont uni = tiny_font("uni.psf", table);
  std::fill(uni.glyphs.begin(), uni.glyphs.begin() + 2, 0);  // the blank

  std::string error;
  EXPECT_FALSE(host::build_cp437_font({uni}, 2, error));
  EXPECT_NE(error.find("0xCD (U+2550): no font has a glyph of its own; uni.psf only has a stand-in shared with 0xC4"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("0xC4 (U+2500)"), std::string::npos) << error;
  EXPECT_NE(error.find("0xBA (U+2551)"), std::string::npos) << error;
  EXPECT_NE(error.find("0xB3 (U+2502)"), std::string::npos) << error;
  EXPECT_EQ(error.find("0x41"), std::string::npos) << error;

  // A second font with real double and single lines fills all four in.
  host::PsfFont full = tiny_font("full.psf", {{0x2550}, {0x2500}, {0x2551}, {0x2502}});
  for (std::uint8_t& b : full.glyphs) b |= 0x40;
  auto glyphs = host::build_cp437_font({uni, full}, 2, error);
  ASSERT_TRUE(glyphs) << error;
  EXPECT_EQ((*glyphs)[0xCD * 2], 0x40);
  EXPECT_EQ((*glyphs)[0xC4 * 2], 0x41);
  EXPECT_EQ((*glyphs)[0xBA * 2], 0x42);
  EXPECT_EQ((*glyphs)[0x41 * 2], uni.glyph(uni.index_of(U'A'))[0]);
}

TEST(Cp437FontBuilder, MissingCodesSameBitmapsAndWrongSizesFail) {
  std::string error;
  host::PsfFont font = tiny_font("f.psf", full_table({0xEC}));
  std::fill(font.glyphs.begin(), font.glyphs.begin() + 2, 0);
  EXPECT_FALSE(host::build_cp437_font({font}, 2, error));
  EXPECT_EQ(error, "0xEC (U+221E): no font has a glyph of its own");

  host::PsfFont twice = tiny_font("f.psf", full_table());
  std::fill(twice.glyphs.begin(), twice.glyphs.begin() + 2, 0);
  int a = twice.index_of(U'A'), b = twice.index_of(U'B');
  std::copy(twice.glyph(a), twice.glyph(a) + 2, twice.glyphs.begin() + b * 2);
  EXPECT_FALSE(host::build_cp437_font({twice}, 2, error));
  EXPECT_EQ(error, "0x42 (U+0042): the same bitmap as 0x41 (U+0041)");

  EXPECT_FALSE(host::build_cp437_font({twice}, 8, error));
  EXPECT_EQ(error, "f.psf is 8 x 2, not 8 x 8");
}

TEST(Cp437FontBuilder, CodePageFontsAndSourceLists) {
  auto sources = host::parse_font_sources("/a/cp865.psf.gz@865,/b/x@y.psf.gz,,c.psf");
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].path, "/a/cp865.psf.gz");
  EXPECT_EQ(sources[0].code_page, 865);
  EXPECT_EQ(sources[1].path, "/b/x@y.psf.gz");
  EXPECT_EQ(sources[1].code_page, 0);
  EXPECT_EQ(sources[2].path, "c.psf");

  host::PsfFont font = tiny_font("cp.psf", std::vector<std::vector<char32_t>>(256));
  ASSERT_TRUE(host::apply_code_page(font, 865));
  EXPECT_EQ(font.index_of(0x2550), 0xCD);
  EXPECT_EQ(font.index_of(0x00F8), 0x9B);  // where code page 437 has the cent sign
  EXPECT_EQ(font.index_of(0x00A2), -1);
  EXPECT_FALSE(host::apply_code_page(font, 850));

  std::string error;
  EXPECT_FALSE(host::load_font_source({"/nonexistent.psf.gz", 0}, error));
  EXPECT_EQ(error, "not a readable console font: /nonexistent.psf.gz");
}

// PSF2 headers whose 32-bit sizes would wrap, or point into the header
// itself, in a file of the 32-byte header alone.
TEST(Cp437FontBuilder, Psf2HeadersThatDoNotFitTheFileAreNotFonts) {
  struct Header {
    const char* name;
    std::uint32_t header_size, count, charsize, height, width;
  };
  const Header headers[] = {
      {"count_times_size_wraps_below_the_header", 40, 0xFFFFFFFF, 20, 20, 8},
      {"glyphs_inside_the_header", 8, 1, 8, 8, 8},
      {"glyphs_past_the_end", 32, 256, 16, 16, 8},
      {"height_times_row_wraps", 32, 1, 0, 0x80000000, 16},
      {"no_width", 32, 1, 0, 1, 0},
  };
  for (const Header& h : headers) {
    SCOPED_TRACE(h.name);
    std::string bytes;
    for (std::uint32_t word : {0x864AB572u, 0u, h.header_size, 0u, h.count, h.charsize, h.height, h.width})
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(word >> (8 * i));
    const std::string path = testing::TempDir() + "bad_" + h.name + ".psf";
    std::ofstream(path, std::ios::binary) << bytes;
    std::string error;
    EXPECT_FALSE(host::load_font_source({path, 0}, error));
    EXPECT_EQ(error, "not a readable console font: " + path);
    std::remove(path.c_str());
  }
}
