// The local RIPscrip emulator: renders caller-bound output on the EGA
// 640 x 350 graphics screen the way a RIPscrip terminal would. Plain text and
// a subset of ANSI go to a text window drawn with bitmap fonts; RIP lines are
// cut into commands and drawn with the graphics library.
//
// Members are public and keep the names and order of the object's data
// model, so tests and the command files can reach them as the DOS program's
// own routines did.
#pragma once

#include <cstdint>

#include "emulation/emulator.h"
#include "platform/graphics.h"

// The current button style, fourteen 16-bit fields.
struct BUTTONSTYLE {
  std::int16_t WIDTH;
  std::int16_t HEIGHT;
  std::int16_t ORIENTATION;
  std::int16_t FLAGS;
  std::int16_t BEVELSIZE;
  std::int16_t LABELCOLOR;
  std::int16_t SHADOWCOLOR;
  std::int16_t BRIGHTCOLOR;
  std::int16_t DARKCOLOR;
  std::int16_t SURFACECOLOR;
  std::int16_t GROUP;
  std::int16_t FLAGS2;
  std::int16_t UNDERLINECOLOR;
  std::int16_t CORNERCOLOR;
};

// The record of one button.
struct MOUSESTRUCT {
  ::BUTTONSTYLE STYLE;
  std::int16_t OUTERX0, OUTERY0, OUTERX1, OUTERY1;
  std::int16_t X0, Y0, X1, Y1;
  std::int16_t HOTKEY;
  std::int16_t STATE;
  char ICONNAME[81];
  char LABEL[81];
  char HOSTCOMMAND[81];
};

// One entry of the mouse field table.
struct MOUSEREGION {
  MOUSESTRUCT* BUTTON;  // owned; null for a plain field
  std::int16_t X0;
  std::int16_t Y0;
  std::int16_t X1;
  std::int16_t Y1;
  std::int16_t INVERT;
  std::int16_t RESETSCREEN;
  char* HOSTCOMMAND;  // owned
};

// Draws a cubic Bezier curve of `count` straight segments (at most 128)
// from the current graphics state; leaves the current position at (x4, y4).
void BEZIER(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t x3,
            std::int16_t y3, std::int16_t x4, std::int16_t y4, std::int16_t count);

class RIPEMULATORCLASS : public EMULATORCLASS {
 public:
  static constexpr int COMMAND_CAPACITY = 1024;  // command text plus its terminator
  static constexpr int MB_CAPACITY = 1024;
  static constexpr int MOUSE_FIELD_CAPACITY = 128;
  static constexpr int FONT_BYTES = 18432;
  static constexpr long FONT_FILE_OFFSET = 89;

  RIPEMULATORCLASS();

  // ---- the emulator interface, in slot order ------------------------------
  void ENABLE() override;
  void DISABLE() override;
  void MOUSEON() override;
  void MOUSEOFF() override;
  void PUTC(std::uint8_t c) override;
  std::int16_t MBHIT() override;
  std::int16_t GETMB() override;
  void PUTMB(std::int16_t value) override;
  std::int16_t CHECKFORKEYBOARDHIT(std::int16_t key) override;
  void CHECKFORMOUSEHIT() override;
  void NONANSIPARSINGON() override;
  void NONANSIPARSINGOFF() override;
  std::int16_t TERMINALTYPE() override;

  // ---- command dispatch -------------------------------------------------------
  // Executes the command held in COMMANDBUFFER and empties it.
  void PARSERIPSTRING();
  // Base-36 number of `width` digits at `p`; reads exactly `width` bytes.
  static std::int32_t MEGANUM(const char* p, std::int16_t width);

  // ---- text window ---------------------------------------------------------
  std::int16_t TEXTCHARWIDTH();
  std::int16_t TEXTCHARHEIGHT();
  void SETTEXTWINDOW(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                     std::int16_t wrap, std::int16_t size);
  void SETGRAPHICSWINDOW(std::int16_t left, std::int16_t top, std::int16_t right,
                         std::int16_t bottom);
  void DISPLAYTEXTCHAR(std::int16_t column, std::int16_t row, std::uint8_t code);
  void DISPLAY8BY8CHAR(std::int16_t column, std::int16_t row, std::int16_t back, std::int16_t fore,
                       std::uint8_t code);
  void DISPLAY7BY8CHAR(std::int16_t column, std::int16_t row, std::int16_t back, std::int16_t fore,
                       std::uint8_t code);
  void DISPLAY8BY14CHAR(std::int16_t column, std::int16_t row, std::int16_t back,
                        std::int16_t fore, std::uint8_t code);
  void DISPLAY7BY14CHAR(std::int16_t column, std::int16_t row, std::int16_t back,
                        std::int16_t fore, std::uint8_t code);
  void DISPLAY16BY14CHAR(std::int16_t column, std::int16_t row, std::int16_t back,
                         std::int16_t fore, std::uint8_t code);
  void SCROLLTEXTWINDOW();
  void TEXTWINDOWCURSORMOVE(std::int16_t column, std::int16_t row);
  void CURSORON();
  void CURSOROFF();
  // ICONPATH from the current directory: "<drive>:\<directory>\ICONS\".
  void BUILD_ICON_PATH();
  // The library viewport over the text window's cells, and over the graphics
  // window, both with clipping on.
  void set_text_window_viewport();
  void set_graphics_window_viewport();

  // ---- mouse fields and the click queue ------------------------------------
  void MOUSERESET();
  void MOUSEREAD();
  void KILLMOUSEREGIONS();
  void DOMOUSEHIT(std::int16_t index);

  // ---- buttons -------------------------------------------------------------
  void DISPLAYBUTTON(MOUSESTRUCT& button);
  // Label vertical offsets by graphics font (0-10) and character size (1-10).
  static const std::int16_t LABELOFFSET[11][10];

  // ---- images, clipboard and icons ----------------------------------------
  void PUTCLIPBOARD(std::uint16_t size, const void* image);
  void LOADANDDISPLAYICON(std::int16_t x, std::int16_t y, std::int16_t mode,
                          std::int16_t clipboard, const char* name, const char* extension);
  void GETICONPARAMETERS(const char* name, std::int16_t& width_less_one,
                         std::int16_t& height_less_one, std::int16_t& hot_present);

  // ---- level 0 commands ----------------------------------------------------
  void RIP_NO_MORE();
  void RIP_RESET_WINDOWS();
  void RIP_LINE_STYLE(const char* args);
  void RIP_ERASE_EOL();
  void RIP_TEXT_XY(const char* args);
  void RIP_ARC(const char* args);
  void RIP_BAR(const char* args);
  void RIP_CIRCLE(const char* args);
  void RIP_ERASE_VIEW();
  void RIP_FILL(const char* args);
  void RIP_HOME();
  void RIP_PIE_SLICE(const char* args);
  void RIP_LINE(const char* args);
  void RIP_OVAL(const char* args);
  void RIP_POLYGON(const char* args);
  void RIP_SET_PALETTE(const char* args);
  void RIP_RECTANGLE(const char* args);
  void RIP_FILL_STYLE(const char* args);
  void RIP_TEXT(const char* args);
  void RIP_OVAL_ARC(const char* args);
  void RIP_WRITE_MODE(const char* args);
  void RIP_PIXEL(const char* args);
  void RIP_FONT_STYLE(const char* args);
  void RIP_BEZIER(const char* args);
  void RIP_ONE_PALETTE(const char* args);
  void RIP_COLOR(const char* args);
  void RIP_ERASE_WINDOW();
  void RIP_GOTOXY(const char* args);
  void RIP_OVAL_PIE_SLICE(const char* args);
  void RIP_MOVE(const char* args);
  void RIP_FILLED_OVAL(const char* args);
  void RIP_FILL_POLYGON(const char* args);
  void RIP_FILL_PATTERN(const char* args);
  void RIP_VIEWPORT(const char* args);
  void RIP_TEXT_WINDOW(const char* args);

  // ---- level 1 commands ----------------------------------------------------
  void RIP_BUTTON_STYLE(const char* args);
  void RIP_GET_IMAGE(const char* args);
  void RIP_END_TEXT();
  void RIP_COPY_REGION(const char* args);
  void RIP_LOAD_ICON(const char* args);
  void RIP_KILL_MOUSE_FIELDS();
  void RIP_MOUSE(const char* args);
  void RIP_PUT_IMAGE(const char* args);
  void RIP_READ_SCENE(const char* args);
  void RIP_BEGIN_TEXT(const char* args);
  void RIP_BUTTON(const char* args);
  void RIP_WRITE_ICON(const char* args);
  void RIP_REGION_TEXT(const char* args);

  // ---- data, in the object's declaration order ---------------------------
  std::int16_t TEXTLEFT, TEXTTOP, TEXTRIGHT, TEXTBOTTOM;
  std::int16_t TEXTWRAP;
  std::int16_t TEXTSIZE;
  std::int16_t TEXTCOLUMN, TEXTROW;
  std::int16_t TEXTBACK;
  std::int16_t TEXTFORE;
  std::int16_t TEXTROWS, TEXTCOLUMNS;
  std::int16_t SAVEDCOLUMN, SAVEDROW;
  std::int16_t CURSORSHOWN;
  std::int16_t MOUSEPRESENT;
  std::int16_t GRAPHLEFT, GRAPHTOP, GRAPHRIGHT, GRAPHBOTTOM;
  std::int16_t PENX, PENY;
  std::int16_t ESCAPED;
  std::int16_t RIPACTIVE;
  std::int16_t CURBKCOLOR;
  std::int16_t CURCOLOR;
  std::int16_t CURFONT, CURCHARSIZE, CURDIRECTION;
  std::int16_t CURLINESTYLE, CURTHICKNESS;
  std::uint16_t CURUSERPATTERN;
  std::int16_t CURFILLSTYLE, CURFILLCOLOR;
  std::int16_t CURWRITEMODE;
  std::uint8_t* FONTDATA;  // FONT_BYTES
  std::int16_t COMMANDLENGTH;
  char* COMMANDBUFFER;  // COMMAND_CAPACITY
  std::uint8_t* MBBUFFER;  // MB_CAPACITY
  std::uint8_t* MBIN;
  std::uint8_t* MBOUT;
  std::uint16_t CLIPBOARDSIZE;
  std::uint8_t* CLIPBOARD;
  ::BUTTONSTYLE BUTTONSTYLE;
  palettetype SAVEDPALETTE;
  std::int16_t MOUSEFIELDCOUNT;
  MOUSEREGION* MOUSEFIELDS;  // MOUSE_FIELD_CAPACITY entries
  std::int16_t TEXTBLOCKSAVE[6];
  std::int16_t TEXTBLOCKLINE;
  std::int16_t MOUSEY, MOUSEX;
  std::int16_t LEFTBUTTON, RIGHTBUTTON, MIDDLEBUTTON;
  std::int16_t NONANSIPARSING;
  char* ICONPATH;
  std::uint8_t CURSORSAVE[32];

 private:
  [[gnu::noinline]] void put_byte(std::uint8_t c);
  void cursor_off_for_glyph();
  void text_byte(std::uint8_t c);
  void escape_byte(std::uint8_t c);
  void rip_line_byte(std::uint8_t c);
  void csi_without_parameters(std::uint8_t c);
  void csi_with_parameters(std::uint8_t final_byte);
  void clear_text_window();
  void erase_to_end_of_row();
  void advance_after_glyph();
  void append_command_byte(std::uint8_t c);
  // Spaces in the window's cells of these rows and columns (inclusive), in
  // the current text colours; cells off the screen are skipped.
  void fill_cells_with_spaces(int first_row, int last_row, int first_column, int last_column);
  // The drawing-state members as graphics start-up and a reset leave them.
  void set_default_drawing_state();
  void release_resources();

  bool command_overflow_ = false;  // the RIP command being collected outgrew the buffer
};
