// Font data of the graphics library, generated at build time from the
// installed console and Hershey fonts (see tools/make_bgi_fonts.cpp).
#pragma once

#include <cstdint>

namespace pc::gfx {

// Font 0: 8 x 8 glyphs of code page 437, bit 7 the leftmost pixel.
extern const std::uint8_t FONT8X8[256][8];

constexpr int STROKE_FIRST = 32;  // the stroked fonts hold codes 32-127
constexpr int STROKE_COUNT = 96;
constexpr std::int8_t PEN_UP = -128;

struct StrokeGlyph {
  std::int8_t left, right;  // horizontal extent; the advance is right - left
  std::uint16_t first, count;  // vertices in StrokeFont::vertices (x, y pairs)
};

// Vertices in font units, y down; an x of PEN_UP lifts the pen.
struct StrokeFont {
  const char* name;
  const StrokeGlyph* glyphs;  // STROKE_COUNT of them
  const std::int8_t* vertices;
  int cap_top, baseline;  // y of the top and the foot of a capital H
};

// Fonts 1-10 (TRIPLEX_FONT .. BOLD_FONT) at index font - 1.
extern const StrokeFont STROKE_FONTS[10];

}  // namespace pc::gfx
