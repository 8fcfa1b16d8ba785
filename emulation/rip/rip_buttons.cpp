// Buttons: the style ("1B"), the button command ("1U") and the drawing of a
// button with its face, decorations, label and hot key.
#include <cstdio>
#include <cstring>

#include "emulation/rip/rip_emulator.h"
#include "platform/dos.h"

namespace {

constexpr std::int16_t CLIPBOARD_BUTTON = 0x0001;
constexpr std::int16_t INVERT_ON_CLICK = 0x0002;
constexpr std::int16_t RESET_AFTER_CLICK = 0x0004;
constexpr std::int16_t CHISEL = 0x0008;
constexpr std::int16_t RECESS = 0x0010;
constexpr std::int16_t DROP_SHADOW = 0x0020;
constexpr std::int16_t STAMP = 0x0040;
constexpr std::int16_t ICON_BUTTON = 0x0080;
constexpr std::int16_t BEVEL = 0x0200;
constexpr std::int16_t MOUSE_BUTTON = 0x0400;
constexpr std::int16_t UNDERLINE_HOTKEY = 0x0800;
constexpr std::int16_t HOT_ICON = 0x1000;
constexpr std::int16_t SUNKEN = static_cast<std::int16_t>(0x8000);

constexpr std::int16_t HIGHLIGHT_HOTKEY = 0x0002;
constexpr std::int16_t ALIGN_LEFT = 0x0008;
constexpr std::int16_t ALIGN_RIGHT = 0x0010;

constexpr int TEXT_PART = 80;
// A label with the spaces that placement adds around it.
constexpr int FORMATTED_LABEL = TEXT_PART + 4;

int folded_low_byte(int c) {
  c &= 0xFF;
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return c;
}

int half(int v) { return v / 2; }

std::int16_t number_at(const char* args, int at, int width) {
  return static_cast<std::int16_t>(RIPEMULATORCLASS::MEGANUM(args + at, static_cast<std::int16_t>(width)));
}

std::int16_t complemented(std::int16_t color, bool selected) {
  return selected ? static_cast<std::int16_t>(~color & 15) : color;
}

// Copies at most TEXT_PART characters of [begin, end) into an 81-byte field.
void copy_part(char* field, const char* begin, const char* end) {
  std::size_t n = static_cast<std::size_t>(end - begin);
  if (n > TEXT_PART) n = TEXT_PART;
  std::memcpy(field, begin, n);
  field[n] = '\0';
}

struct ChiselInset {
  int below_height, ix, iy;
};
constexpr ChiselInset CHISEL_INSETS[] = {{12, 1, 1},   {25, 3, 2},   {40, 4, 3},
                                         {75, 6, 5},   {150, 7, 5},  {200, 8, 6},
                                         {250, 10, 6}, {300, 11, 8}, {0x7FFF, 13, 9}};

void colored_line(int color, int x1, int y1, int x2, int y2) {
  setcolor(color);
  line(x1, y1, x2, y2);
}

// The four edges of a ring, each in the direction the button drawing uses.
void ring(int left_color, int top_color, int right_color, int bottom_color, int x0, int y0,
          int x1, int y1) {
  colored_line(left_color, x0, y1, x0, y0);
  colored_line(top_color, x0, y0, x1, y0);
  colored_line(right_color, x1, y0, x1, y1);
  colored_line(bottom_color, x1, y1, x0, y1);
}

void corner_pixels(int color, int x0, int y0, int x1, int y1) {
  putpixel(x0, y0, color);
  putpixel(x1, y0, color);
  putpixel(x1, y1, color);
  putpixel(x0, y1, color);
}

}  // namespace

const std::int16_t RIPEMULATORCLASS::LABELOFFSET[11][10] = {
    {3, 7, 11, 15, 19, 23, 27, 31, 35, 39},
    {12, 14, 15, 21, 28, 35, 42, 52, 63, 84},
    {3, 4, 5, 6, 8, 10, 12, 15, 18, 24},
    {12, 14, 15, 21, 28, 35, 42, 52, 63, 84},
    {12, 14, 15, 21, 28, 35, 42, 52, 63, 84},
    {12, 14, 15, 21, 28, 35, 42, 52, 63, 84},
    {12, 14, 15, 21, 28, 35, 42, 52, 63, 84},
    {12, 24, 15, 21, 28, 35, 42, 53, 63, 84},
    {12, 14, 15, 21, 28, 35, 42, 52, 63, 85},
    {25, 28, 31, 42, 56, 76, 84, 105, 126, 168},
    {24, 26, 30, 40, 52, 66, 80, 100, 120, 160},
};

void RIPEMULATORCLASS::RIP_BUTTON_STYLE(const char* args) {
  if (std::strlen(args) != 36) return;
  auto num = [&](int at, int width) { return number_at(args, at, width); };
  ::BUTTONSTYLE& s = BUTTONSTYLE;
  s.WIDTH = num(0, 2);
  s.HEIGHT = num(2, 2);
  s.ORIENTATION = num(4, 2);
  s.FLAGS = num(6, 4);
  s.BEVELSIZE = num(10, 2);
  s.LABELCOLOR = num(12, 2);
  s.SHADOWCOLOR = num(14, 2);
  s.BRIGHTCOLOR = num(16, 2);
  s.DARKCOLOR = num(18, 2);
  s.SURFACECOLOR = num(20, 2);
  s.GROUP = num(22, 2);
  s.FLAGS2 = num(24, 2);
  s.UNDERLINECOLOR = num(26, 2);
  s.CORNERCOLOR = num(28, 2);
}

void RIPEMULATORCLASS::RIP_BUTTON(const char* args) {
  if (std::strlen(args) < 12) return;
  auto num = [&](int at, int width) { return number_at(args, at, width); };
  MOUSESTRUCT b{};
  b.STYLE = BUTTONSTYLE;
  b.X0 = num(0, 2);
  b.Y0 = num(2, 2);
  if (BUTTONSTYLE.WIDTH != 0 && BUTTONSTYLE.HEIGHT != 0) {
    b.X1 = static_cast<std::int16_t>(b.X0 + BUTTONSTYLE.WIDTH - 1);
    b.Y1 = static_cast<std::int16_t>(b.Y0 + BUTTONSTYLE.HEIGHT - 1);
  } else {
    b.X1 = num(4, 2);
    b.Y1 = num(6, 2);
  }
  b.HOTKEY = num(8, 2);
  b.STATE = num(10, 1);

  const char* text = args + 12;
  const char* end = text + std::strlen(text);
  const char* first = std::strstr(text, "<>");
  if (!first) {
    copy_part(b.ICONNAME, text, end);
  } else {
    copy_part(b.ICONNAME, text, first);
    const char* rest = first + 2;
    const char* second = std::strstr(rest, "<>");
    if (!second) {
      copy_part(b.LABEL, rest, end);
    } else {
      copy_part(b.LABEL, rest, second);
      copy_part(b.HOSTCOMMAND, second + 2, end);
    }
  }

  DISPLAYBUTTON(b);
  b.STYLE.FLAGS = static_cast<std::int16_t>(b.STYLE.FLAGS & ~CLIPBOARD_BUTTON);

  const std::int16_t flags = BUTTONSTYLE.FLAGS;
  if (!(flags & MOUSE_BUTTON) || MOUSEFIELDCOUNT >= MOUSE_FIELD_CAPACITY) return;
  auto* record = static_cast<MOUSESTRUCT*>(dos_malloc(sizeof(MOUSESTRUCT)));
  auto* command = static_cast<char*>(dos_malloc(std::strlen(b.HOSTCOMMAND) + 1));
  if (!record || !command) {
    dos_free(record);
    dos_free(command);
    return;
  }
  *record = b;
  std::strcpy(command, b.HOSTCOMMAND);
  MOUSEREGION& field = MOUSEFIELDS[MOUSEFIELDCOUNT];
  field.BUTTON = record;
  field.X0 = b.X0;
  field.Y0 = b.Y0;
  field.X1 = b.X1;
  field.Y1 = b.Y1;
  field.INVERT = static_cast<std::int16_t>((flags & INVERT_ON_CLICK) | (flags & HOT_ICON));
  field.RESETSCREEN = static_cast<std::int16_t>(flags & RESET_AFTER_CLICK);
  field.HOSTCOMMAND = command;
  ++MOUSEFIELDCOUNT;
}

void RIPEMULATORCLASS::DISPLAYBUTTON(MOUSESTRUCT& b) {
  const ::BUTTONSTYLE& s = b.STYLE;
  const bool selected = b.STATE & 1;
  const std::int16_t surface = complemented(s.SURFACECOLOR, selected);
  const std::int16_t bright = complemented(s.BRIGHTCOLOR, selected);
  const std::int16_t dark = complemented(s.DARKCOLOR, selected);
  const std::int16_t corner = complemented(s.CORNERCOLOR, selected);

  setfillstyle(SOLID_FILL, surface);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  b.OUTERX0 = b.X0;
  b.OUTERY0 = b.Y0;
  b.OUTERX1 = b.X1;
  b.OUTERY1 = b.Y1;

  // An empty clipboard has no face to paste; the button then gets the face
  // the rest of its style gives it.
  const bool clipboard_face = (s.FLAGS & CLIPBOARD_BUTTON) && CLIPBOARD;
  int ix = 0;
  if (clipboard_face) {
    putimage(b.X0, b.Y0, CLIPBOARD, selected ? NOT_PUT : COPY_PUT);
    b.X1 = b.OUTERX1 = static_cast<std::int16_t>(b.X0 + (CLIPBOARD[0] | CLIPBOARD[1] << 8));
    b.Y1 = b.OUTERY1 = static_cast<std::int16_t>(b.Y0 + (CLIPBOARD[2] | CLIPBOARD[3] << 8));
  } else {
    if (s.FLAGS & ICON_BUTTON) {
      std::int16_t w = 0, h = 0, hot = 0;
      GETICONPARAMETERS(b.ICONNAME, w, h, hot);
      b.X1 = b.OUTERX1 = static_cast<std::int16_t>(b.X0 + w);
      b.Y1 = b.OUTERY1 = static_cast<std::int16_t>(b.Y0 + h);
      bar(b.X0, b.Y0, b.X1, b.Y1);
      if (b.ICONNAME[0]) {
        if (!selected)
          LOADANDDISPLAYICON(b.X0, b.Y0, COPY_PUT, 0, b.ICONNAME, ".ICN");
        else if ((s.FLAGS & HOT_ICON) && hot)
          LOADANDDISPLAYICON(b.X0, b.Y0, COPY_PUT, 0, b.ICONNAME, ".HIC");
        else
          LOADANDDISPLAYICON(b.X0, b.Y0, NOT_PUT, 0, b.ICONNAME, ".ICN");
      }
    } else {
      bar(b.X0, b.Y0, b.X1, b.Y1);
    }

    if (s.FLAGS & BEVEL) {
      for (int i = 0; i < s.BEVELSIZE; ++i) {
        --b.OUTERX0;
        --b.OUTERY0;
        ++b.OUTERX1;
        ++b.OUTERY1;
        ring(bright, bright, dark, dark, b.OUTERX0, b.OUTERY0, b.OUTERX1, b.OUTERY1);
      }
      colored_line(corner, b.X0 - 1, b.Y0 - 1, b.OUTERX0, b.OUTERY0);
      colored_line(corner, b.X1 + 1, b.Y0 - 1, b.OUTERX1, b.OUTERY0);
      colored_line(corner, b.X1 + 1, b.Y1 + 1, b.OUTERX1, b.OUTERY1);
      colored_line(corner, b.X0 - 1, b.Y1 + 1, b.OUTERX0, b.OUTERY1);
    }

    if (s.FLAGS & CHISEL) {
      const int height = b.Y1 - b.Y0 + 1;
      int iy = 0;
      for (const ChiselInset& inset : CHISEL_INSETS) {
        if (height < inset.below_height) {
          ix = inset.ix;
          iy = inset.iy;
          break;
        }
      }
      const int l = b.X0 + ix, r = b.X1 - ix, t = b.Y0 + iy, bo = b.Y1 - iy;
      colored_line(dark, l, t, r, t);
      colored_line(bright, r, t + 1, r, bo);
      line(r, bo, l + 1, bo);
      colored_line(dark, l, bo, l, t + 1);
      colored_line(bright, l + 1, t + 1, r - 1, t + 1);
      colored_line(dark, r - 1, t + 2, r - 1, bo - 1);
      line(r - 2, bo - 1, l + 2, bo - 1);
      colored_line(bright, l + 1, bo - 1, l + 1, t + 2);
    }

    if (s.FLAGS & RECESS) {
      const int background = complemented(static_cast<std::int16_t>(getbkcolor()), selected);
      --b.OUTERX0;
      --b.OUTERY0;
      ++b.OUTERX1;
      ++b.OUTERY1;
      ring(background, background, background, background, b.OUTERX0, b.OUTERY0, b.OUTERX1,
           b.OUTERY1);
      --b.OUTERX0;
      --b.OUTERY0;
      ++b.OUTERX1;
      ++b.OUTERY1;
      ring(dark, bright, bright, dark, b.OUTERX0, b.OUTERY0, b.OUTERX1, b.OUTERY1);
      corner_pixels(corner, b.OUTERX0, b.OUTERY0, b.OUTERX1, b.OUTERY1);
    }

    if (s.FLAGS & SUNKEN) {
      colored_line(dark, b.X0, b.Y0, b.X1, b.Y0);
      colored_line(bright, b.X1, b.Y0 + 1, b.X1, b.Y1);
      line(b.X1 - 1, b.Y1, b.X0 + 1, b.Y1);
      colored_line(dark, b.X0, b.Y1, b.X0, b.Y0 + 1);
      corner_pixels(corner, b.X0, b.Y0, b.X1, b.Y1);
    }
  }

  if (s.FLAGS & STAMP) {
    const unsigned size = imagesize(b.OUTERX0, b.OUTERY0, b.OUTERX1, b.OUTERY1);
    void* image = size == 0xFFFF ? nullptr : dos_malloc(size);
    if (image) {
      getimage(b.OUTERX0, b.OUTERY0, b.OUTERX1, b.OUTERY1, image);
      PUTCLIPBOARD(static_cast<std::uint16_t>(size), image);
      dos_free(image);
    }
  }

  if (b.LABEL[0] && s.ORIENTATION >= 0 && s.ORIENTATION <= 4) {
    char t[FORMATTED_LABEL + 1];
    int x = 0, y = 0;
    // Fonts and sizes outside the offset table take its nearest entry.
    const int font = CURFONT < 0 ? 0 : CURFONT > 10 ? 10 : CURFONT;
    const int size = CURCHARSIZE < 1 ? 1 : CURCHARSIZE > 10 ? 10 : CURCHARSIZE;
    const int mid = b.Y0 + half(b.Y1 - b.Y0 + 1) - half(LABELOFFSET[font][size - 1]);
    auto centre_on_face = [&] {
      std::snprintf(t, sizeof t, "%s", b.LABEL);
      x = b.X0 + half(b.X1 - b.X0 + 1) - half(textwidth(t));
    };
    // Labels above, below or on the face align left or right when asked.
    auto aligned = [&](int left_x, int right_edge) {
      if (s.FLAGS2 & ALIGN_LEFT) {
        std::snprintf(t, sizeof t, " %s", b.LABEL);
        x = left_x;
      } else if (s.FLAGS2 & ALIGN_RIGHT) {
        std::snprintf(t, sizeof t, "%s ", b.LABEL);
        x = right_edge - textwidth(t);
      } else {
        centre_on_face();
      }
    };
    switch (s.ORIENTATION) {
      case 0:
        y = b.OUTERY0 - textheight(b.LABEL) - 5;
        aligned(b.OUTERX0, b.OUTERX1);
        break;
      case 1:
        y = mid;
        std::snprintf(t, sizeof t, "%s ", b.LABEL);
        x = b.OUTERX0 - textwidth(t);
        break;
      case 2:
        y = mid;
        aligned(b.X0 + ix, b.X1 - ix);
        break;
      case 3:
        y = mid;
        std::snprintf(t, sizeof t, " %s  ", b.LABEL);
        x = b.OUTERX1;
        break;
      default:
        y = b.OUTERY1 + 1;
        aligned(b.OUTERX0, b.OUTERX1);
        break;
    }
    const bool above_or_below = s.ORIENTATION == 0 || s.ORIENTATION == 4;
    settextjustify(LEFT_TEXT, above_or_below ? TOP_TEXT : CENTER_TEXT);

    int hot = -1;
    int hot_x = 0;
    if ((s.FLAGS & UNDERLINE_HOTKEY) || (s.FLAGS2 & HIGHLIGHT_HOTKEY)) {
      for (int i = 0; t[i]; ++i) {
        if (folded_low_byte(static_cast<std::uint8_t>(t[i])) == folded_low_byte(b.HOTKEY)) {
          hot = i;
          break;
        }
      }
      if (hot >= 0) {
        char before[FORMATTED_LABEL + 1];
        std::memcpy(before, t, static_cast<std::size_t>(hot));
        before[hot] = '\0';
        hot_x = textwidth(before);
      }
    }
    const bool underline = (s.FLAGS & UNDERLINE_HOTKEY) && hot >= 0;

    if (s.FLAGS & DROP_SHADOW) {
      setcolor(s.SHADOWCOLOR);
      outtextxy(x + 2, y + 2, t);
      if (underline) outtextxy(x + hot_x + 2, y + 4, "_");
    }
    setcolor(s.LABELCOLOR);
    outtextxy(x + 1, y + 1, t);
    setcolor(s.UNDERLINECOLOR);
    if (underline) outtextxy(x + hot_x + 1, y + 3, "_");
    if ((s.FLAGS2 & HIGHLIGHT_HOTKEY) && hot >= 0) {
      const char key[2] = {t[hot], '\0'};
      outtextxy(x + hot_x + 1, y + 1, key);
    }
  }

  settextjustify(LEFT_TEXT, TOP_TEXT);
  setcolor(CURCOLOR);
  setlinestyle(CURLINESTYLE, CURUSERPATTERN, CURTHICKNESS);
  setfillstyle(CURFILLSTYLE, CURFILLCOLOR);
}
