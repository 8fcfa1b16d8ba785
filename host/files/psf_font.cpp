#include "host/files/psf_font.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "host/files/cp437.h"
#include "host/files/utf8.h"

namespace host {

namespace {

std::optional<std::vector<std::uint8_t>> read_gz(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rbe");  // reads plain files unchanged too
  if (!f) return std::nullopt;
  std::vector<std::uint8_t> data;
  std::uint8_t buffer[65536];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  bool ok = n == 0;
  gzclose(f);
  if (!ok) return std::nullopt;
  return data;
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

int PsfFont::index_of(char32_t ch) const {
  auto it = by_unicode.find(ch);
  return it == by_unicode.end() ? -1 : it->second;
}

std::optional<PsfFont> load_psf(const std::string& path) {
  auto data = read_gz(path);
  if (!data) return std::nullopt;
  const std::vector<std::uint8_t>& d = *data;
  PsfFont font;
  font.name = path.substr(path.find_last_of('/') + 1);
  std::size_t table = 0;
  bool has_table = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    font.glyph_count = (d[2] & 1) ? 512 : 256;
    font.height = d[3];
    font.width = 8;
    font.row_bytes = 1;
    has_table = (d[2] & 6) != 0;
    table = 4 + static_cast<std::size_t>(font.glyph_count) * font.height;
    if (d.size() < table) return std::nullopt;
    font.glyphs.assign(d.begin() + 4, d.begin() + static_cast<long>(table));
  } else if (d.size() >= 32 && le32(&d[0]) == 0x864AB572) {
    psf2 = true;
    // Every size in 64 bits: the header's 32-bit fields must not wrap into
    // a glyph block that seems to fit the file.
    const std::uint64_t header = le32(&d[8]), count = le32(&d[16]), charsize = le32(&d[20]),
                        height = le32(&d[24]), width = le32(&d[28]);
    const std::uint64_t row_bytes = (width + 7) / 8;
    if (header < 32 || width == 0 || height == 0 || charsize != height * row_bytes) return std::nullopt;
    const std::uint64_t end = header + count * charsize;
    if (end > d.size()) return std::nullopt;
    has_table = le32(&d[12]) & 1;
    font.glyph_count = static_cast<int>(count);
    font.height = static_cast<int>(height);
    font.width = static_cast<int>(width);
    font.row_bytes = static_cast<int>(row_bytes);
    table = static_cast<std::size_t>(end);
    font.glyphs.assign(d.begin() + static_cast<long>(header), d.begin() + static_cast<long>(table));
  } else {
    return std::nullopt;
  }
  if (!has_table) {
    for (int i = 0; i < font.glyph_count; ++i) font.by_unicode.emplace(static_cast<char32_t>(i), i);
    return font;
  }
  // Unicode table: per glyph, its characters, then sequences (skipped), then
  // a terminator. The first glyph listed for a character wins.
  const std::uint8_t* p = d.data() + table;
  const std::uint8_t* end = d.data() + d.size();
  for (int glyph = 0; glyph < font.glyph_count && p < end; ++glyph) {
    bool in_sequence = false;
    while (p < end) {
      if (psf2) {
        if (*p == 0xFF) {
          ++p;
          break;
        }
        if (*p == 0xFE) {
          in_sequence = true;
          ++p;
          continue;
        }
        // Bytes that are not UTF-8 name no character.
        const Utf8Char c = utf8_decode(p, static_cast<std::size_t>(end - p));
        p += c.length;
        if (!in_sequence && c.status == Utf8Char::ok) font.by_unicode.emplace(c.code, glyph);
      } else {
        if (p + 1 >= end) {
          p = end;
          break;
        }
        char32_t ch = p[0] | p[1] << 8;
        p += 2;
        if (ch == 0xFFFF) break;
        if (ch == 0xFFFE) {
          in_sequence = true;
          continue;
        }
        if (!in_sequence) font.by_unicode.emplace(ch, glyph);
      }
    }
  }
  return font;
}

std::vector<FontSource> parse_font_sources(const std::string& list) {
  std::vector<FontSource> sources;
  std::size_t begin = 0;
  while (begin <= list.size()) {
    std::size_t comma = list.find(',', begin);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(begin, comma - begin);
    if (!item.empty()) {
      FontSource source;
      std::size_t at = item.rfind('@');
      if (at != std::string::npos && at + 1 < item.size() &&
          item.find_first_not_of("0123456789", at + 1) == std::string::npos) {
        source.code_page = std::stoi(item.substr(at + 1));
        item.resize(at);
      }
      source.path = item;
      sources.push_back(source);
    }
    begin = comma + 1;
  }
  return sources;
}

bool apply_code_page(PsfFont& font, int code_page) {
  if ((code_page != 437 && code_page != 865) || font.glyph_count < 256) return false;
  font.by_unicode.clear();
  for (int code = 0; code < 256; ++code) {
    char32_t ch = cp437_to_unicode(static_cast<std::uint8_t>(code));
    if (code_page == 865) {
      if (code == 0x9B) ch = 0x00F8;  // o with stroke where 437 has the cent sign
      if (code == 0x9D) ch = 0x00D8;  // O with stroke for the yen sign
      if (code == 0xAF) ch = 0x00A4;  // currency sign for the right guillemet
    }
    font.by_unicode.emplace(ch, code);
  }
  return true;
}

std::optional<PsfFont> load_font_source(const FontSource& source, std::string& error) {
  auto font = load_psf(source.path);
  if (!font) {
    error = "not a readable console font: " + source.path;
    return std::nullopt;
  }
  if (source.code_page && !apply_code_page(*font, source.code_page)) {
    error = source.path + ": code page " + std::to_string(source.code_page) + " is not known for a font of " +
            std::to_string(font->glyph_count) + " glyphs";
    return std::nullopt;
  }
  return font;
}

namespace {

bool is_blank_code(int code) { return code == 0x00 || code == 0x20 || code == 0xFF; }

std::string code_name(int code) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%02X (U+%04X)", code,
                static_cast<unsigned>(cp437_to_unicode(static_cast<std::uint8_t>(code))));
  return text;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> build_cp437_font(const std::vector<PsfFont>& fonts, int height,
                                                          std::string& error) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(256) * height, 0);
  std::vector<std::string> problems;
  for (const PsfFont& font : fonts)
    if (font.width != 8 || font.height != height)
      problems.push_back(font.name + " is " + std::to_string(font.width) + " x " + std::to_string(font.height) +
                         ", not 8 x " + std::to_string(height));
  if (!problems.empty()) {
    error = problems.front();
    return std::nullopt;
  }

  // Per font, how many codes its table sends to each glyph. The blanks are
  // one shape, so they count once between them.
  std::vector<std::unordered_map<int, int>> users(fonts.size());
  for (std::size_t f = 0; f < fonts.size(); ++f)
    for (int code = 0; code < 256; ++code) {
      if (code == 0x00 || code == 0xFF) continue;
      int index = fonts[f].index_of(cp437_to_unicode(static_cast<std::uint8_t>(code)));
      if (index >= 0) ++users[f][index];
    }

  for (int code = 0; code < 256; ++code) {
    char32_t ch = cp437_to_unicode(static_cast<std::uint8_t>(code));
    const PsfFont* chosen = nullptr;
    int index = -1;
    std::string stand_in;
    for (std::size_t f = 0; f < fonts.size() && !chosen; ++f) {
      int i = fonts[f].index_of(ch);
      if (i < 0) continue;
      if (is_blank_code(code) || users[f][i] == 1) {
        chosen = &fonts[f];
        index = i;
      } else if (stand_in.empty()) {
        for (int other = 0; other < 256; ++other)
          if (other != code && !is_blank_code(other) &&
              fonts[f].index_of(cp437_to_unicode(static_cast<std::uint8_t>(other))) == i) {
            char text[8];
            std::snprintf(text, sizeof text, "0x%02X", other);
            stand_in += stand_in.empty() ? text : std::string(", ") + text;
          }
        stand_in = "; " + fonts[f].name + " only has a stand-in shared with " + stand_in;
      }
    }
    if (!chosen) {
      problems.push_back(code_name(code) + ": no font has a glyph of its own" + stand_in);
      continue;
    }
    const std::uint8_t* g = chosen->glyph(index);
    std::uint8_t* dst = &out[static_cast<std::size_t>(code) * height];
    for (int row = 0; row < height; ++row) dst[row] = g[row * chosen->row_bytes];
  }

  // Fonts may also carry one bitmap twice under different glyphs.
  std::unordered_map<std::string, int> first_with;
  for (int code = 0; code < 256 && problems.empty(); ++code) {
    std::string bitmap(reinterpret_cast<const char*>(&out[static_cast<std::size_t>(code) * height]), height);
    bool blank = bitmap.find_first_not_of('\0') == std::string::npos;
    if (is_blank_code(code)) {
      if (!blank) problems.push_back(code_name(code) + ": a blank that is not empty");
      continue;
    }
    auto [it, fresh] = first_with.emplace(bitmap, code);
    if (blank) problems.push_back(code_name(code) + ": empty, like the blanks");
    else if (!fresh) problems.push_back(code_name(code) + ": the same bitmap as " + code_name(it->second));
  }

  if (!problems.empty()) {
    error.clear();
    for (const std::string& p : problems) error += (error.empty() ? "" : "\n") + p;
    return std::nullopt;
  }
  return out;
}

}  // namespace host
