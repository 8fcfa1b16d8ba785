/*
 * Keeps a libvterm terminal behind a screen that tests can read. Bytes go in through feed(), which
 * rewrites what libvterm would treat differently from an ANSI-BBS terminal; cell() undoes the
 * character mapping and turns colours into a PC attribute. The text readers are built on cell(),
 * and libvterm reports cursor visibility and its own answers through callbacks that hold a pointer
 * to the Screen.
 */
#include "testing/screen.h"

#include <vterm.h>

#include "host/files/cp437.h"
#include "host/files/utf8.h"

namespace doortest {

namespace {

constexpr std::string_view ERASE_SCREEN = "\x1b[2J";
// A code page 437 byte of the upper half travels to libvterm as a private
// use character, kept apart from the C1 controls it would otherwise be.
constexpr char32_t UPPER_HALF = 0xE000;

// ANSI numbers have red in bit 0 and blue in bit 2, the PC the other way round; bit 3 is bright in
// both. Bright red, 9, becomes 4 | 8 = 12. A colour that is not one of the sixteen indexed ones
// counts as light grey for the foreground and black for the background.
int pc_colour(const VTermColor& colour, bool foreground) {
  static constexpr int PC_OF_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) return foreground ? 7 : 0;
  return PC_OF_ANSI[colour.indexed.idx & 7] | (colour.indexed.idx & 8);
}

}  // namespace

struct Screen::Terminal {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  ~Terminal() {
    if (vt) vterm_free(vt);
  }
};

Screen::Screen(int rows, int columns, Charset charset)
    : terminal_(std::make_unique<Terminal>()), rows_(rows), columns_(columns), charset_(charset) {
  terminal_->vt = vterm_new(rows, columns);
  // UTF-8 input is on for both charsets, since feed() hands code page 437's upper half over as
  // encoded characters.
  vterm_set_utf8(terminal_->vt, 1);
  terminal_->screen = vterm_obtain_screen(terminal_->vt);
  terminal_->callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Screen*>(self)->cursor_visible_ = value->boolean != 0;
    return 1;
  };
  // libvterm keeps the pointer to the callbacks rather than a copy, so they live in Terminal
  // beside the screen. They are set before the reset so that it already reports through them.
  vterm_screen_set_callbacks(terminal_->screen, &terminal_->callbacks, this);
  vterm_screen_reset(terminal_->screen, 1);
  vterm_output_set_callback(
      terminal_->vt,
      [](const char* bytes, std::size_t size, void* self) {
        auto* screen = static_cast<Screen*>(self);
        if (screen->answer_) screen->answer_(std::string_view(bytes, size));
      },
      this);
}

Screen::~Screen() = default;

void Screen::feed(std::string_view bytes) {
  // Bytes held back by the last call go in front of the new ones, so a sequence split between
  // reads is seen whole.
  std::string in = held_;
  in.append(bytes);
  held_.clear();
  // ANSI-BBS terminals home the cursor on a form feed and on an erase of
  // the whole screen; libvterm follows VT100 there and leaves it.
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '\f') {
      out += "\x1b[2J\x1b[H";
    } else if (c == '\x1b' && ERASE_SCREEN.starts_with(std::string_view(in).substr(i, ERASE_SCREEN.size())) &&
               in.size() - i < ERASE_SCREEN.size()) {
      // The input ends inside what may be an erase: after "\x1b[2" the next byte may be 'J' or
      // something else. A lone escape at the end waits here too, until more bytes come.
      held_ = in.substr(i);
      break;
    } else if (std::string_view(in).substr(i).starts_with(ERASE_SCREEN)) {
      out += "\x1b[2J\x1b[H";
      i += ERASE_SCREEN.size() - 1;
    } else if (charset_ == Charset::cp437 && static_cast<unsigned char>(c) >= 0x80) {
      // Byte 0xB0 goes in as U+E0B0, and cell() takes the 0xE000 off again.
      out += host::utf8_encode(UPPER_HALF + static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  vterm_input_write(terminal_->vt, out.data(), out.size());
}

void Screen::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(terminal_->vt, rows, columns);
}

// A place outside the screen gives the default cell, a blank in light grey on black.
Cell Screen::cell(int row, int column) const {
  Cell out;
  VTermScreenCell raw{};
  if (row < 1 || row > rows_ || column < 1 || column > columns_ ||
      vterm_screen_get_cell(terminal_->screen, VTermPos{row - 1, column - 1}, &raw) == 0)
    return out;
  char32_t code = raw.chars[0];
  if (code >= UPPER_HALF + 0x80 && code <= UPPER_HALF + 0xFF) {
    out.cp437 = static_cast<std::uint8_t>(code - UPPER_HALF);
    code = host::cp437_to_unicode(out.cp437);
  } else if (code == 0) {
    code = U' ';
  } else {
    const int byte = host::unicode_to_cp437(code);
    out.cp437 = static_cast<std::uint8_t>(code < 0x80 ? code : byte < 0 ? '?' : byte);
  }
  out.code = code;
  out.text = host::utf8_encode(code);
  int fore = pc_colour(raw.fg, true);
  int back = pc_colour(raw.bg, false);
  // Reverse swaps before bold is applied, so the bright bit lands on the colour the character is
  // shown in. Bold, blinking green on black gives 0x80 | 0 | (2 | 8) = 0x8A; a bright background
  // loses its bright bit.
  if (raw.attrs.reverse) std::swap(fore, back);
  if (raw.attrs.bold) fore |= 8;
  out.attribute = (raw.attrs.blink ? 0x80 : 0) | (back & 7) << 4 | fore;
  return out;
}

std::string Screen::text_at(int row, int column, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) text += cell(row, column + i).text;
  return text;
}

std::string Screen::row_text(int row) const {
  std::string text = text_at(row, 1, columns_);
  // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Screen::text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += row_text(row) + '\n';
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

// Rows are joined by '\n' without their trailing blanks, so a phrase that wraps onto the next row
// is not found.
bool Screen::contains(std::string_view wanted) const { return text().find(wanted) != std::string::npos; }

int Screen::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_->vt), &pos);
  return pos.row + 1;
}

int Screen::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_->vt), &pos);
  return pos.col + 1;
}

std::string Screen::framed() const {
  const std::string rule = "+" + std::string(static_cast<std::size_t>(columns_), '-') + "+\n";
  std::string out = "screen " + std::to_string(rows_) + "x" + std::to_string(columns_) + ", cursor at row " +
                    std::to_string(cursor_row()) + ", column " + std::to_string(cursor_column()) + ":\n" + rule;
  // text_at keeps the blanks, which keeps the right edge of the frame in line.
  for (int row = 1; row <= rows_; ++row) out += "|" + text_at(row, 1, columns_) + "|\n";
  return out + rule;
}

}  // namespace doortest
