// The RIP emulator object: creation, graphics start and stop, and the byte
// stream state machine that separates text, ANSI sequences and RIP lines.
#include "emulation/rip/rip_emulator.h"

#include <algorithm>
#include <cstring>

#include "emulation/ansi_emulator.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace {

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// ANSI colour order to the palette's order.
constexpr std::int16_t ANSI_COLOR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The door's exit procedure clears the sysop's screen: the message comes
// after it, so the sysop can read why the door ended.
[[noreturn]] void startup_failure(const char* message) { dos_exit_with_message(1, message); }

std::int16_t clamp_far(int limit, int value) { return static_cast<std::int16_t>(std::min(limit, value)); }

}  // namespace

RIPEMULATORCLASS::RIPEMULATORCLASS()
    : TEXTLEFT(0), TEXTTOP(0), TEXTRIGHT(0), TEXTBOTTOM(0), TEXTWRAP(0), TEXTSIZE(0), TEXTCOLUMN(0),
      TEXTROW(0), TEXTBACK(0), TEXTFORE(0), TEXTROWS(0), TEXTCOLUMNS(0), SAVEDCOLUMN(0), SAVEDROW(0),
      CURSORSHOWN(0), MOUSEPRESENT(0), GRAPHLEFT(0), GRAPHTOP(0), GRAPHRIGHT(0), GRAPHBOTTOM(0),
      PENX(0), PENY(0), ESCAPED(0), RIPACTIVE(0), CURBKCOLOR(0), CURCOLOR(0), CURFONT(0),
      CURCHARSIZE(0), CURDIRECTION(0), CURLINESTYLE(0), CURTHICKNESS(0), CURUSERPATTERN(0),
      CURFILLSTYLE(0), CURFILLCOLOR(0), CURWRITEMODE(0), FONTDATA(nullptr), COMMANDLENGTH(0),
      COMMANDBUFFER(nullptr), MBBUFFER(nullptr), MBIN(nullptr), MBOUT(nullptr), CLIPBOARDSIZE(0),
      CLIPBOARD(nullptr), BUTTONSTYLE{}, SAVEDPALETTE{}, MOUSEFIELDCOUNT(0), MOUSEFIELDS(nullptr),
      TEXTBLOCKSAVE{}, TEXTBLOCKLINE(0), MOUSEY(0), MOUSEX(0), LEFTBUTTON(0), RIGHTBUTTON(0),
      MIDDLEBUTTON(0), NONANSIPARSING(1), ICONPATH(nullptr), CURSORSAVE{} {}

void RIPEMULATORCLASS::ENABLE() {
  int driver = EGA, mode = EGAHI;
  initgraph(&driver, &mode, "");
  if (graphresult() != grOk) startup_failure("Unable to initialize graphics mode!\n");

  COMMANDBUFFER = static_cast<char*>(dos_malloc(COMMAND_CAPACITY));
  MBBUFFER = static_cast<std::uint8_t*>(dos_malloc(MB_CAPACITY));
  MOUSEFIELDS = static_cast<MOUSEREGION*>(dos_malloc(MOUSE_FIELD_CAPACITY * sizeof(MOUSEREGION)));
  FONTDATA = static_cast<std::uint8_t*>(dos_malloc(FONT_BYTES));
  if (!COMMANDBUFFER || !MBBUFFER || !MOUSEFIELDS || !FONTDATA) {
    release_resources();
    closegraph();
    startup_failure("Unable to allocate enough memory!\n");
  }

  DOSFILE* font = dos_fopen(dos_find_data_file("ZYNRIP.FNT").c_str(), "rb");
  if (!font) {
    release_resources();
    closegraph();
    startup_failure("Unable to open ZYNRIP.FNT!\n");
  }
  // Glyphs a short file does not reach stay blank.
  std::memset(FONTDATA, 0, FONT_BYTES);
  dos_fseek(font, FONT_FILE_OFFSET, 0);
  dos_fread(FONTDATA, 1, FONT_BYTES, font);
  dos_fclose(font);

  BUILD_ICON_PATH();

  SETGRAPHICSWINDOW(0, 0, 639, 349);
  setviewport(0, 0, 639, 349, 1);
  clearviewport();

  set_default_drawing_state();

  SETTEXTWINDOW(0, 0, 79, 42, 1, 0);
  SETGRAPHICSWINDOW(0, 0, 639, 349);
  CURSORON();
  MOUSERESET();

  MBIN = MBOUT = MBBUFFER;
  MOUSEFIELDCOUNT = 0;
  CLIPBOARDSIZE = 0;
  COMMANDLENGTH = 0;
  getpalette(&SAVEDPALETTE);
}

void RIPEMULATORCLASS::set_default_drawing_state() {
  CURBKCOLOR = 0;
  CURCOLOR = 7;
  CURFONT = 0;
  CURCHARSIZE = 1;
  CURDIRECTION = 0;
  CURLINESTYLE = 0;
  CURUSERPATTERN = 0;
  CURTHICKNESS = 1;
  CURFILLSTYLE = 1;
  CURFILLCOLOR = 15;
}

void RIPEMULATORCLASS::release_resources() {
  dos_free(MOUSEFIELDS);
  dos_free(COMMANDBUFFER);
  dos_free(MBBUFFER);
  dos_free(FONTDATA);
  dos_free(ICONPATH);
  dos_free(CLIPBOARD);
  MOUSEFIELDS = nullptr;
  COMMANDBUFFER = nullptr;
  MBBUFFER = MBIN = MBOUT = nullptr;
  FONTDATA = nullptr;
  ICONPATH = nullptr;
  CLIPBOARD = nullptr;
}

// An enable that failed has ended the program; the exit procedure still
// reaches this object then, and it must find nothing to draw on.
void RIPEMULATORCLASS::DISABLE() {
  if (!COMMANDBUFFER) return;
  MOUSEOFF();
  KILLMOUSEREGIONS();
  release_resources();
  closegraph();
}

void RIPEMULATORCLASS::NONANSIPARSINGON() { NONANSIPARSING = 1; }
void RIPEMULATORCLASS::NONANSIPARSINGOFF() { NONANSIPARSING = 0; }
std::int16_t RIPEMULATORCLASS::TERMINALTYPE() { return 2; }

namespace {

// The bytes a RIP line gives a meaning of their own.
constexpr struct RipLineBytes {
  bool special[256] = {};
  constexpr RipLineBytes() { special['|'] = special['\\'] = special[13] = special[10] = true; }
} RIP_LINE_BYTES;

}  // namespace

// Most bytes of a RIP line are a command's own text: they are appended
// here with a few compares, and every other byte takes the whole way.
void RIPEMULATORCLASS::PUTC(std::uint8_t c) {
  if (RIPACTIVE == 1 && ESCAPED == 0 && !RIP_LINE_BYTES.special[c] && COMMANDLENGTH < COMMAND_CAPACITY - 1 &&
      COMMANDBUFFER) {
    COMMANDBUFFER[COMMANDLENGTH++] = static_cast<char>(c);
    return;
  }
  put_byte(c);
}

void RIPEMULATORCLASS::put_byte(std::uint8_t c) {
  if (!COMMANDBUFFER) return;
  if (RIPACTIVE == 1) {
    rip_line_byte(c);
    return;
  }
  if (NONANSIPARSING == 1 && c == '!') {
    COMMANDLENGTH = 0;
    command_overflow_ = false;
    ESCAPED = 0;
    NONANSIPARSING = 0;
    RIPACTIVE = 1;
    CURSOROFF();
    set_graphics_window_viewport();
    moveto(PENX, PENY);
    return;
  }
  CURSORON();
  if (COMMANDLENGTH == 0) {
    text_byte(c);
  } else {
    escape_byte(c);
  }
}

void RIPEMULATORCLASS::append_command_byte(std::uint8_t c) {
  // Room stays for the terminator; a command that outgrows it is dropped whole.
  if (COMMANDLENGTH >= COMMAND_CAPACITY - 1) {
    command_overflow_ = true;
    return;
  }
  COMMANDBUFFER[COMMANDLENGTH++] = static_cast<char>(c);
}

void RIPEMULATORCLASS::rip_line_byte(std::uint8_t c) {
  if (ESCAPED == 1) {
    if (c == 10) {
      ESCAPED = 0;
    } else if (c != 13) {
      append_command_byte(c);
      ESCAPED = 0;
    }
    return;
  }
  switch (c) {
    case '|':
      PARSERIPSTRING();
      break;
    case '\\':
      ESCAPED = 1;
      break;
    case 13:
      break;
    case 10:
      PARSERIPSTRING();
      // A scene read by this line may have ended on a backslash; outside a
      // RIP line no escape can be pending.
      RIPACTIVE = 0;
      ESCAPED = 0;
      NONANSIPARSING = 1;
      PENX = static_cast<std::int16_t>(getx());
      PENY = static_cast<std::int16_t>(gety());
      set_text_window_viewport();
      break;
    default:
      append_command_byte(c);
      break;
  }
}

void RIPEMULATORCLASS::advance_after_glyph() {
  ++TEXTCOLUMN;
  if (TEXTWRAP == 1 && TEXTCOLUMN >= TEXTCOLUMNS) {
    PUTC(13);
    PUTC(10);
  }
}

void RIPEMULATORCLASS::text_byte(std::uint8_t c) {
  NONANSIPARSING = 0;
  switch (c) {
    case 27:
      COMMANDBUFFER[0] = 27;
      COMMANDLENGTH = 1;
      break;
    case 7:
      break;
    case 8:
      if (TEXTCOLUMN != 0) {
        CURSOROFF();
        --TEXTCOLUMN;
        DISPLAYTEXTCHAR(TEXTCOLUMN, TEXTROW, ' ');
        CURSORON();
      }
      break;
    case 9:
      do {
        PUTC(' ');
      } while (TEXTCOLUMN % 8 != 0);
      break;
    case 10:
      CURSOROFF();
      ++TEXTROW;
      if (TEXTWRAP == 1 && TEXTROW >= TEXTROWS) {
        SCROLLTEXTWINDOW();
        TEXTROW = static_cast<std::int16_t>(TEXTROWS - 1);
      }
      CURSORON();
      NONANSIPARSING = 1;
      break;
    case 12:
      clear_text_window();
      NONANSIPARSING = 1;
      break;
    case 13:
      CURSOROFF();
      TEXTCOLUMN = 0;
      CURSORON();
      break;
    default:
      cursor_off_for_glyph();
      DISPLAYTEXTCHAR(TEXTCOLUMN, TEXTROW, c);
      advance_after_glyph();
      CURSORON();
      break;
  }
}

void RIPEMULATORCLASS::escape_byte(std::uint8_t c) {
  if (COMMANDLENGTH == 1) {
    if (c == '[') {
      COMMANDBUFFER[COMMANDLENGTH++] = '[';
      return;
    }
    COMMANDLENGTH = 0;
    CURSOROFF();
    DISPLAYTEXTCHAR(TEXTCOLUMN, TEXTROW, 27);
    advance_after_glyph();
    PUTC(c);
    CURSORON();
    return;
  }
  if (COMMANDLENGTH == 2) {
    if (is_digit(c)) {
      COMMANDBUFFER[COMMANDLENGTH++] = static_cast<char>(c);
      return;
    }
    COMMANDLENGTH = 0;
    csi_without_parameters(c);
    return;
  }
  if (is_digit(c) || c == ';') {
    COMMANDBUFFER[COMMANDLENGTH++] = static_cast<char>(c);
    if (COMMANDLENGTH >= COMMAND_CAPACITY) COMMANDLENGTH = 0;
    return;
  }
  COMMANDBUFFER[COMMANDLENGTH] = static_cast<char>(c);
  COMMANDLENGTH = 0;
  csi_with_parameters(c);
}

void RIPEMULATORCLASS::csi_without_parameters(std::uint8_t c) {
  switch (c) {
    case 'A':
      TEXTWINDOWCURSORMOVE(TEXTCOLUMN, clamp_far(TEXTROWS - 1, TEXTROW - 1));
      break;
    case 'B':
      TEXTWINDOWCURSORMOVE(TEXTCOLUMN, clamp_far(TEXTROWS - 1, TEXTROW + 1));
      break;
    case 'C':
      TEXTWINDOWCURSORMOVE(clamp_far(TEXTCOLUMNS - 1, TEXTCOLUMN + 1), TEXTROW);
      break;
    case 'D':
      TEXTWINDOWCURSORMOVE(clamp_far(TEXTCOLUMNS - 1, TEXTCOLUMN - 1), TEXTROW);
      break;
    case 'H':
    case 'F':
      TEXTWINDOWCURSORMOVE(0, 0);
      break;
    case 'K':
      erase_to_end_of_row();
      break;
    case 's':
      SAVEDCOLUMN = TEXTCOLUMN;
      SAVEDROW = TEXTROW;
      break;
    case 'u':
      TEXTWINDOWCURSORMOVE(SAVEDCOLUMN, SAVEDROW);
      break;
    default:
      break;
  }
}

void RIPEMULATORCLASS::csi_with_parameters(std::uint8_t final_byte) {
  const auto* parameters = reinterpret_cast<const std::uint8_t*>(COMMANDBUFFER + 2);
  std::int16_t n = 0;
  const std::uint8_t* p = KZANSIEMULATORCLASS::ASCBIN(parameters, n);
  switch (final_byte) {
    case 'H':
    case 'F':
      if (*p == ';') {
        if (!is_digit(p[1])) break;
        std::int16_t column = 0;
        KZANSIEMULATORCLASS::ASCBIN(p + 1, column);
        TEXTWINDOWCURSORMOVE(clamp_far(TEXTCOLUMNS - 1, column - 1), clamp_far(TEXTROWS - 1, n - 1));
      } else {
        TEXTWINDOWCURSORMOVE(0, clamp_far(TEXTROWS - 1, n - 1));
      }
      break;
    case 'A':
      TEXTWINDOWCURSORMOVE(TEXTCOLUMN, clamp_far(TEXTROWS - 1, TEXTROW - n));
      break;
    case 'B':
      TEXTWINDOWCURSORMOVE(TEXTCOLUMN, clamp_far(TEXTROWS - 1, TEXTROW + n));
      break;
    case 'C':
      TEXTWINDOWCURSORMOVE(clamp_far(TEXTCOLUMNS - 1, TEXTCOLUMN + n), TEXTROW);
      break;
    case 'D':
      TEXTWINDOWCURSORMOVE(clamp_far(TEXTCOLUMNS - 1, TEXTCOLUMN - n), TEXTROW);
      break;
    case 'J':
      if (n == 2) clear_text_window();
      break;
    case 'n':
      if (n == 6) TEXTWINDOWCURSORMOVE(TEXTCOLUMN, TEXTROW);
      break;
    case 'm':
      for (p = parameters;;) {
        p = KZANSIEMULATORCLASS::ASCBIN(p, n);
        if (n == 0) {
          TEXTBACK = 0;
          TEXTFORE = 7;
        } else if (n == 1) {
          TEXTFORE |= 8;
        } else if (n == 5) {
          TEXTBACK |= 8;
        } else if (n >= 30 && n <= 37) {
          TEXTFORE = static_cast<std::int16_t>((TEXTFORE & ~7) | ANSI_COLOR[n - 30]);
        } else if (n >= 40 && n <= 47) {
          TEXTBACK = static_cast<std::int16_t>((TEXTBACK & ~7) | ANSI_COLOR[n - 40]);
        }
        if (*p != ';') break;
        ++p;
      }
      break;
    default:
      break;
  }
}

void RIPEMULATORCLASS::clear_text_window() {
  CURSOROFF();
  TEXTBACK = 0;
  TEXTFORE = 7;
  fill_cells_with_spaces(0, TEXTROWS - 1, 0, TEXTCOLUMNS - 1);
  TEXTWINDOWCURSORMOVE(0, 0);
}

void RIPEMULATORCLASS::erase_to_end_of_row() {
  CURSOROFF();
  fill_cells_with_spaces(TEXTROW, TEXTROW, TEXTCOLUMN, TEXTCOLUMNS - 1);
  CURSORON();
}

void RIPEMULATORCLASS::BUILD_ICON_PATH() {
  char directory[80];
  directory[0] = static_cast<char>('A' + dos_getdisk());
  directory[1] = ':';
  directory[2] = '\\';
  if (dos_getcurdir(directory + 3, sizeof directory - 3) != 0) directory[3] = '\0';
  std::string icons = directory;
  if (icons.back() != '\\') icons += '\\';
  icons += "ICONS\\";
  dos_free(ICONPATH);
  ICONPATH = static_cast<char*>(dos_malloc(icons.size() + 1));
  if (ICONPATH) std::memcpy(ICONPATH, icons.c_str(), icons.size() + 1);
}
