#include "host/psf_font.h"

#include <zlib.h>

#include <cstring>

#include "host/cp437.h"

namespace host {

namespace {

std::optional<std::vector<std::uint8_t>> read_gz(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files unchanged too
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

// One UTF-8 character at p (within end); advances p. Returns U+FFFD on junk.
char32_t next_utf8(const std::uint8_t*& p, const std::uint8_t* end) {
  std::uint8_t b = *p++;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t ch = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
  for (int i = 0; i < extra; ++i) {
    if (p >= end || (*p & 0xC0) != 0x80) return 0xFFFD;
    ch = ch << 6 | (*p++ & 0x3F);
  }
  return ch;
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
    std::uint32_t header = le32(&d[8]), flags = le32(&d[12]);
    font.glyph_count = static_cast<int>(le32(&d[16]));
    std::uint32_t charsize = le32(&d[20]);
    font.height = static_cast<int>(le32(&d[24]));
    font.width = static_cast<int>(le32(&d[28]));
    font.row_bytes = (font.width + 7) / 8;
    if (charsize != static_cast<std::uint32_t>(font.height * font.row_bytes)) return std::nullopt;
    has_table = flags & 1;
    table = header + static_cast<std::size_t>(font.glyph_count) * charsize;
    if (d.size() < table) return std::nullopt;
    font.glyphs.assign(d.begin() + header, d.begin() + static_cast<long>(table));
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
        char32_t ch = next_utf8(p, end);
        if (!in_sequence) font.by_unicode.emplace(ch, glyph);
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

std::vector<std::uint8_t> cp437_glyphs(const PsfFont& font, std::vector<int>* substituted,
                                       const PsfFont* taller) {
  // Nearest shapes the font itself has, for the two arrows the Uni2 fonts lack.
  struct Fallback {
    char32_t wanted, instead;
  };
  static const Fallback fallbacks[] = {
      {0x25BA, 0x25B6},  // black right-pointing pointer -> triangle
      {0x25C4, 0x25C0},  // black left-pointing pointer -> triangle
  };
  const int h = font.height;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(256) * h, 0);
  for (int code = 0; code < 256; ++code) {
    std::uint8_t* dst = &out[static_cast<std::size_t>(code) * h];
    char32_t ch = code == 0 ? U' ' : cp437_to_unicode(static_cast<std::uint8_t>(code));
    int index = font.index_of(ch);
    if (index < 0) {
      if (substituted) substituted->push_back(code);
      for (const Fallback& f : fallbacks)
        if (f.wanted == ch && (index = font.index_of(f.instead)) >= 0) break;
    }
    if (index < 0 && taller) {
      int t = taller->index_of(ch);
      if (t >= 0) {
        const std::uint8_t* g = taller->glyph(t);
        if (taller->height >= h) {
          // Squeezed to this height; rows that merge are combined so thin
          // strokes survive.
          for (int src = 0; src < taller->height; ++src) dst[src * h / taller->height] |= g[src * taller->row_bytes];
        } else {
          // Stretched: each row repeats the source row it falls on.
          for (int row = 0; row < h; ++row) dst[row] = g[(row * taller->height / h) * taller->row_bytes];
        }
        continue;
      }
    }
    if (index < 0) index = font.index_of(U'?');
    if (index < 0) continue;
    const std::uint8_t* g = font.glyph(index);
    for (int row = 0; row < h; ++row) dst[row] = g[row * font.row_bytes];
  }
  return out;
}

std::string console_font_path(const char* name) { return std::string("/usr/share/consolefonts/") + name; }

}  // namespace host
