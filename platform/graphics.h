// The EGA 640 x 350 16-colour screen and the graphics library over it, with
// the names and semantics of Borland's BGI as the RIPscrip emulator calls
// them. Coordinates are relative to the viewport and clipped to it; colours
// are palette indices 0-15; the palette holds EGA colour values 0-63.
//
// The screen is an indexed frame buffer (one byte per pixel, row-major).
// Displays, PNG export and tests read it through pc::ega_screen(); code that
// writes display memory directly (bitmap text, scrolling) goes through
// pc::ega_pixels() and reports what it touched with pc::ega_touch().
#pragma once

#include <bit>
#include <cstdint>

// ---- drivers, modes and results --------------------------------------------
constexpr int DETECT = 0;
constexpr int EGA = 3;
constexpr int VGA = 9;
constexpr int EGALO = 0;
constexpr int EGAHI = 1;  // 640 x 350, 16 colours
constexpr int VGAMED = 1;  // 640 x 350, 16 colours on a VGA

constexpr int grOk = 0;
constexpr int grNoInitGraph = -1;
constexpr int grNotDetected = -2;
constexpr int grInvalidMode = -10;
constexpr int grError = -11;
constexpr int grInvalidFont = -13;
constexpr int grInvalidFontNum = -14;

// ---- line styles -------------------------------------------------------------
constexpr int SOLID_LINE = 0;
constexpr int DOTTED_LINE = 1;
constexpr int CENTER_LINE = 2;
constexpr int DASHED_LINE = 3;
constexpr int USERBIT_LINE = 4;
constexpr int NORM_WIDTH = 1;
constexpr int THICK_WIDTH = 3;

// ---- fill patterns ---------------------------------------------------------
constexpr int EMPTY_FILL = 0;
constexpr int SOLID_FILL = 1;
constexpr int LINE_FILL = 2;
constexpr int LTSLASH_FILL = 3;
constexpr int SLASH_FILL = 4;
constexpr int BKSLASH_FILL = 5;
constexpr int LTBKSLASH_FILL = 6;
constexpr int HATCH_FILL = 7;
constexpr int XHATCH_FILL = 8;
constexpr int INTERLEAVE_FILL = 9;
constexpr int WIDE_DOT_FILL = 10;
constexpr int CLOSE_DOT_FILL = 11;
constexpr int USER_FILL = 12;

// ---- text --------------------------------------------------------------------
constexpr int DEFAULT_FONT = 0;
constexpr int TRIPLEX_FONT = 1;
constexpr int SMALL_FONT = 2;
constexpr int SANS_SERIF_FONT = 3;
constexpr int GOTHIC_FONT = 4;
constexpr int SCRIPT_FONT = 5;
constexpr int SIMPLEX_FONT = 6;
constexpr int TRIPLEX_SCR_FONT = 7;
constexpr int COMPLEX_FONT = 8;
constexpr int EUROPEAN_FONT = 9;
constexpr int BOLD_FONT = 10;
constexpr int HORIZ_DIR = 0;
constexpr int VERT_DIR = 1;
constexpr int LEFT_TEXT = 0;
constexpr int CENTER_TEXT = 1;
constexpr int RIGHT_TEXT = 2;
constexpr int BOTTOM_TEXT = 0;
constexpr int TOP_TEXT = 2;

// ---- putimage operations -----------------------------------------------------
constexpr int COPY_PUT = 0;
constexpr int XOR_PUT = 1;
constexpr int OR_PUT = 2;
constexpr int AND_PUT = 3;
constexpr int NOT_PUT = 4;

constexpr int MAXCOLORS = 15;

struct palettetype {
  unsigned char size;
  signed char colors[MAXCOLORS + 1];
};

struct viewporttype {
  int left, top, right, bottom;
  int clip;
};

// ---- start and stop ------------------------------------------------------------
// Accepts DETECT, EGA with EGAHI and VGA with VGAMED; sets BIOS mode 0x10 and
// resets every setting to its default (graphdefaults). On failure *graphdriver
// and graphresult() are grNotDetected (no EGA-class adapter, or graphics made
// unavailable on purpose, see pc::set_graphics_available) or grInvalidMode.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
void closegraph();
// The last error, reset to grOk by reading it.
int graphresult();
void graphdefaults();
int getmaxx();
int getmaxy();
void getaspectratio(int* xasp, int* yasp);

// ---- viewport and position ---------------------------------------------------
void setviewport(int left, int top, int right, int bottom, int clip);
void getviewsettings(viewporttype* viewport);
void clearviewport();
void cleardevice();
void moveto(int x, int y);
void moverel(int dx, int dy);
void lineto(int x, int y);
void linerel(int dx, int dy);
int getx();
int gety();

// ---- outlines ----------------------------------------------------------------
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
// Circles and circular arcs are drawn with the EGA's aspect ratio, so they
// look round on the 4:3 monitor: the vertical radius is radius * 7750 / 10000.
void circle(int x, int y, int radius);
void arc(int x, int y, int stangle, int endangle, int radius);
void ellipse(int x, int y, int stangle, int endangle, int xradius, int yradius);
void drawpoly(int numpoints, const int* polypoints);
void putpixel(int x, int y, int color);
unsigned getpixel(int x, int y);

// ---- filled figures ----------------------------------------------------------
void bar(int left, int top, int right, int bottom);
void pieslice(int x, int y, int stangle, int endangle, int radius);
void sector(int x, int y, int stangle, int endangle, int xradius, int yradius);
void fillellipse(int x, int y, int xradius, int yradius);
void fillpoly(int numpoints, const int* polypoints);
void floodfill(int x, int y, int border);

// ---- state -------------------------------------------------------------------
void setcolor(int color);
int getcolor();
void setbkcolor(int color);
int getbkcolor();
int getmaxcolor();
void setlinestyle(int linestyle, unsigned upattern, int thickness);
// COPY_PUT or XOR_PUT (other values are ignored) for line, lineto, linerel,
// rectangle and drawpoly; the other figures and text always replace pixels.
// In XOR_PUT each pixel the figure covers takes its colour exclusive-or the
// drawing colour once, so drawing a figure twice leaves the screen as it was.
void setwritemode(int mode);
void setfillstyle(int pattern, int color);
void setfillpattern(const char* upattern, int color);
void settextstyle(int font, int direction, int charsize);
void settextjustify(int horiz, int vert);

// ---- text --------------------------------------------------------------------
void outtext(const char* textstring);
void outtextxy(int x, int y, const char* textstring);
int textwidth(const char* textstring);
int textheight(const char* textstring);

// ---- palette -----------------------------------------------------------------
void getpalette(palettetype* palette);
void getdefaultpalette(palettetype* palette);
// Entries of -1 are left as they are.
void setallpalette(const palettetype* palette);
void setpalette(int colornum, int color);

// ---- images ------------------------------------------------------------------
// Layout of an image: width - 1 and height - 1 as 16-bit little-endian words,
// then for each row top to bottom the four colour planes (bit 0 of the colour
// first), each (width + 7) / 8 bytes with bit 7 the leftmost pixel, then two
// reserved bytes. This is the layout of RIPscrip icon files.
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
// Places the image relative to the viewport but clips it against the screen
// only: an image that would pass column 639 (or start left of column 0) is
// not drawn at all; rows outside 0-349 are cut.
void putimage(int left, int top, const void* bitmap, int op);

namespace pc {

constexpr int EGA_WIDTH = 640;
constexpr int EGA_HEIGHT = 350;

struct EgaRect {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty if right < left
  bool empty() const { return right < left || bottom < top; }
};

struct EgaScreen {
  const std::uint8_t* pixels;   // EGA_WIDTH * EGA_HEIGHT palette indices 0-15
  const std::uint8_t* palette;  // 16 EGA colour values 0-63
  std::uint64_t serial;         // changes with every change of pixels or palette
};
EgaScreen ega_screen();
// Writable frame buffer for code that writes display memory directly; every
// change must be reported with ega_touch() so displays redraw it. Either
// pointer holds only until the next ega_scroll_up(), which may move the
// frame buffer: take it again after anything that may scroll.
std::uint8_t* ega_pixels();
void ega_touch(int left, int top, int right, int bottom);
// Rows top .. bottom of columns left .. right (clipped to the screen, and to
// the rows that have `rows` rows below them) take the pixels `rows` rows
// below them; every other pixel stays. Reported as ega_touch() would.
void ega_scroll_up(int left, int top, int right, int bottom, int rows);
// The area changed since the last call (the whole screen after a palette
// change); resets it. For the one display that redraws incrementally.
EgaRect ega_take_changed();

// For a byte of eight one-bit pixels (bit 7 the leftmost), the eight
// frame-buffer bytes it covers, each 0xFF where its bit is set: code that
// writes display memory a row of glyph bits at a time blends with these.
struct EgaBitMasks {
  std::uint64_t of[256];
  constexpr EgaBitMasks() : of() {
    for (int bits = 0; bits < 256; ++bits)
      for (int i = 0; i < 8; ++i)
        if (bits & (0x80 >> i)) of[bits] |= std::uint64_t{0xFF} << (8 * i);
  }
};
static_assert(std::endian::native == std::endian::little, "bit masks are laid out for a little-endian host");
inline constexpr EgaBitMasks EGA_BIT_MASKS;

// The standard EGA palette: colour i shows EGA value 0,1,2,3,4,5,20,7,56..63.
extern const std::uint8_t EGA_DEFAULT_PALETTE[16];
// RGB (0xRRGGBB) of an EGA colour value: bits rgbRGB, two bits per channel.
std::uint32_t ega_rgb(std::uint8_t value);

// Makes initgraph fail with grNotDetected while false (also set by the
// environment variable DOORKIT_GRAPHICS_FAIL=1 at initgraph).
void set_graphics_available(bool available);

// A full-width scroll of most of the screen moves the frame buffer's start
// through a ring of memory mapped three times over, instead of copying the
// rows; while not allowed (or where the mapping cannot be made) every scroll
// copies rows in one plain buffer. For tests of both ways.
void set_frame_ring_allowed(bool allowed);
bool frame_ring_in_use();

}  // namespace pc
