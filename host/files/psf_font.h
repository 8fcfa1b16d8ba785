// Linux console fonts (PSF 1 and 2, optionally gzip-compressed, as
// console-setup and console-data ship them in /usr/share/consolefonts) and
// the PC's code page 437 taken from them. Used at build time by the font
// generators; the programs themselves carry the generated tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

struct PsfFont {
  std::string name;  // for messages
  int width = 0, height = 0;
  int row_bytes = 0;  // bytes per glyph row
  int glyph_count = 0;
  std::vector<std::uint8_t> glyphs;  // glyph_count * height * row_bytes
  std::unordered_map<char32_t, int> by_unicode;

  const std::uint8_t* glyph(int index) const {
    return glyphs.data() + static_cast<std::size_t>(index) * height * row_bytes;
  }
  // Glyph index for a character, or -1 when the font has none.
  int index_of(char32_t ch) const;
};

std::optional<PsfFont> load_psf(const std::string& path);

// Where a font's glyphs stand: a font with its own Unicode table, or one laid
// out in a PC code page (437, or 865, which differs from it in three codes).
struct FontSource {
  std::string path;
  int code_page = 0;  // 0: the font's own table
};

// "FILE[@CODEPAGE],FILE..." as the build passes it.
std::vector<FontSource> parse_font_sources(const std::string& list);

// Loads a source; a code page replaces the font's own table. Returns nothing
// (and says why in `error`) for an unreadable file or an unknown code page.
std::optional<PsfFont> load_font_source(const FontSource& source, std::string& error);

// Replaces the font's Unicode table by the positions of a code page.
bool apply_code_page(PsfFont& font, int code_page);

// The 256 glyphs of code page 437, `height` rows of one byte each (bit 7
// leftmost). Each code takes the glyph of the first font that has one of its
// own: a glyph that the font's table also gives another code is a stand-in
// (console fonts draw double lines with single ones, pointers with arrows)
// and is passed over. Fails, naming every code concerned, when some code has
// no glyph of its own in any font or two codes end up with the same bitmap
// (only the blanks 0x00, 0x20 and 0xFF may).
std::optional<std::vector<std::uint8_t>> build_cp437_font(const std::vector<PsfFont>& fonts, int height,
                                                          std::string& error);

}  // namespace host
