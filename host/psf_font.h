// Linux console fonts (PSF 1 and 2, optionally gzip-compressed, as
// console-setup ships them in /usr/share/consolefonts) and their glyphs for
// the PC's code page 437. Used at build time by the font generators and at
// run time by the text-screen renderer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

struct PsfFont {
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

// The 256 glyphs of code page 437, height rows each, one byte per row (the
// leftmost eight pixels). A character the font lacks is taken from a similar
// shape of the same font, else from `taller` squeezed or stretched to the
// font's height, else shown as "?"; its code is added to `substituted` when
// given.
std::vector<std::uint8_t> cp437_glyphs(const PsfFont& font, std::vector<int>* substituted = nullptr,
                                       const PsfFont* taller = nullptr);

// Where console-setup installs its fonts.
std::string console_font_path(const char* name);

}  // namespace host
