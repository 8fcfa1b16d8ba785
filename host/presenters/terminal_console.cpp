#define NCURSES_WIDECHAR 1
#include "host/presenters/terminal_console.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/process/clock.h"
#include "host/presenters/console_view.h"
#include "host/files/cp437.h"
#include "platform/pointer.h"

namespace host {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// PC colour numbers run blue-green-red in bits 0-2, curses' red-green-blue.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr std::string_view kGraphicsNote = " The graphics screen is active ";

std::uint64_t now_us() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// While a console holds back a picture change for the frame rate, idle
// waits end in time to send it.
int consoles_holding_pictures = 0;
void hold_picture(bool& held, bool hold) {
  if (held == hold) return;
  held = hold;
  if (hold && consoles_holding_pictures++ == 0) {
    pc::limit_idle_waits(SixelView::MIN_INTERVAL_US / 1000);
  } else if (!hold && --consoles_holding_pictures == 0) {
    pc::limit_idle_waits(0);
  }
}

// The current screen's size: with several screens curses' LINES and COLS
// are those of whichever was set up or resized last.
int screen_rows() { return getmaxy(stdscr); }
int screen_columns() { return getmaxx(stdscr); }

bool is_blank(std::uint8_t character) { return character == 0 || character == ' ' || character == 0xFF; }

// Curses turns wide characters into bytes by the thread's locale: an
// attached UTF-8 terminal gets UTF-8 also from a door in the C locale.
class LocaleScope {
 public:
  explicit LocaleScope(locale_t locale) : old_(locale ? uselocale(locale) : static_cast<locale_t>(nullptr)) {}
  ~LocaleScope() {
    if (old_) uselocale(old_);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t old_;
};

// Set by SIGWINCH; the next poll redraws for the new size, also while the
// door's screen does not change.
volatile sig_atomic_t terminal_resized = 0;
void on_resize(int) {
  terminal_resized = 1;
  PollWaiter::wake();  // a door asleep until its next deadline redraws now
}

}  // namespace

char cp437_to_ascii(std::uint8_t byte) {
  static constexpr std::string_view kLow = " oo****.#o#mfdd*><|!PS_|^v><L-^v";
  static constexpr std::string_view kHigh =
      "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
      "aiounNao?--%%!<>"
      ".:#|++++++|+++++"
      "++++-++++++++=++"
      "+++++++++++#####"
      "aBgpSsutFTOd8fen"
      "=+><()/~o..vn2# ";
  static_assert(kLow.size() == 32 && kHigh.size() == 128);
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return '^';
  if (byte < 0x80) return static_cast<char>(byte);
  return kHigh[byte - 0x80];
}

std::unique_ptr<TerminalConsole> open_terminal_console(TerminalConsole::KeySink sink) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  // Only the character type: numeric formats must stay those of the C
  // locale for the door's own output.
  std::setlocale(LC_CTYPE, "");
  const bool unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (std::getenv("TERM") == nullptr) return nullptr;
  ::screen* curses_screen = newterm(nullptr, stdout, stdin);
  if (curses_screen == nullptr) return nullptr;
  return std::unique_ptr<TerminalConsole>(new TerminalConsole(curses_screen, sink, unicode));
}

std::unique_ptr<TerminalConsole> open_terminal_console_on(int terminal_fd, const char* term, bool unicode,
                                                          TerminalConsole::KeySink sink) {
  if (!isatty(terminal_fd)) return nullptr;
  const int fd = fcntl(terminal_fd, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Curses writes into memory, which never blocks; the bytes go on from there.
  const int sink_fd = memfd_create("quellix-attached-screen", MFD_CLOEXEC);
  std::FILE* out = sink_fd >= 0 ? fdopen(sink_fd, "w") : nullptr;
  std::FILE* in = fdopen(fd, "r");
  const locale_t utf8 = unicode ? newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))
                                : static_cast<locale_t>(nullptr);
  ::screen* curses_screen = nullptr;
  if (out && in) {
    const LocaleScope scope(utf8);
    curses_screen = newterm(term, out, in);
  }
  if (curses_screen == nullptr) {
    if (out) {
      std::fclose(out);
    } else if (sink_fd >= 0) {
      close(sink_fd);
    }
    if (in) {
      std::fclose(in);
    } else {
      close(fd);
    }
    if (utf8) freelocale(utf8);
    return nullptr;
  }
  std::unique_ptr<TerminalConsole> console;
  {
    const LocaleScope scope(utf8);
    console.reset(new TerminalConsole(curses_screen, sink, unicode));
  }
  console->input_fd_ = fd;
  console->output_fd_ = fd;
  console->output_ = out;
  console->input_ = in;
  console->sink_fd_ = sink_fd;
  console->utf8_locale_ = utf8;
  // Curses' own mode changes go to the memory file: the terminal's modes
  // are set here, and put back for a shell and at the end.
  console->have_shell_modes_ = tcgetattr(fd, &console->shell_modes_) == 0;
  console->set_terminal_modes(true);
  return console;
}

void TerminalConsole::set_terminal_modes(bool door) {
  if (!have_shell_modes_) return;
  termios modes = shell_modes_;
  if (door) cfmakeraw(&modes);
  tcsetattr(output_fd_, TCSANOW, &modes);
}

void TerminalConsole::send_written() {
  std::fflush(output_);
  const off_t size = lseek(sink_fd_, 0, SEEK_CUR);
  if (size > 0) {
    if (!unsent()) {
      waiting_.clear();
      waiting_sent_ = 0;
    }
    const std::size_t at = waiting_.size();
    waiting_.resize(at + static_cast<std::size_t>(size));
    const ssize_t n = pread(sink_fd_, waiting_.data() + at, static_cast<std::size_t>(size), 0);
    waiting_.resize(at + static_cast<std::size_t>(n > 0 ? n : 0));
    if (ftruncate(sink_fd_, 0) != 0) waiting_.resize(at);
    lseek(sink_fd_, 0, SEEK_SET);
  }
  send_waiting();
}

void TerminalConsole::send_waiting() {
  while (unsent()) {
    const ssize_t n = ::write(output_fd_, waiting_.data() + waiting_sent_, waiting_.size() - waiting_sent_);
    if (n > 0) {
      waiting_sent_ += static_cast<std::size_t>(n);
      stalled_since_us_ = 0;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (stalled_since_us_ == 0) stalled_since_us_ = now_us();
      return;
    } else {
      // The relay has let go of its terminal: nothing more goes there.
      input_ended_ = true;
      break;
    }
  }
  waiting_.clear();
  waiting_sent_ = 0;
  stalled_since_us_ = 0;
}

bool TerminalConsole::stalled() const {
  return unsent() && stalled_since_us_ != 0 && now_us() - stalled_since_us_ >= STALL_US;
}

void TerminalConsole::send_waiting_for(int ms) {
  const std::uint64_t end = now_us() + static_cast<std::uint64_t>(ms) * 1000;
  for (send_waiting(); unsent(); send_waiting()) {
    const std::uint64_t now = now_us();
    if (now >= end) break;
    pollfd p{output_fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>((end - now + 999) / 1000));
  }
  // What the terminal would not take in time is not worth holding the door.
  waiting_.clear();
  waiting_sent_ = 0;
}

TerminalConsole::TerminalConsole(::screen* curses_screen, KeySink sink, bool unicode)
    : curses_screen_(curses_screen), sink_(sink), unicode_(unicode) {
  set_term(curses_screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // Curses would otherwise put off screen updates while keys are waiting;
  // the door's screen must follow its output exactly.
  typeahead(-1);
  if (has_colors() && start_color() == OK) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 256) {
      colours_ = Colours::sixteen;
    } else if (COLOR_PAIRS >= 64) {
      colours_ = Colours::eight;
    }
  }
  const char* leave_alternate = tigetstr("rmcup");
  alternate_screen_ = leave_alternate != nullptr && leave_alternate != reinterpret_cast<char*>(-1);
  last_.text = last_text_.data();
  struct sigaction action {};
  action.sa_handler = on_resize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

TerminalConsole::~TerminalConsole() { shutdown(); }

short TerminalConsole::colour_pair(int foreground, int background) {
  // Numbered so that light grey on black, the PC's normal colours, is pair
  // 0, which assume_default_colors() made exactly that.
  const int width = colours_ == Colours::sixteen ? 16 : 8;
  const int pair = (background * width + foreground) ^ 7;
  if (pair != 0 && !pair_ready_[static_cast<std::size_t>(pair)]) {
    const auto curses_colour = [](int pc_colour) {
      return static_cast<short>(kCursesColour[pc_colour & 7] + (pc_colour & 8));
    };
    init_pair(static_cast<short>(pair), curses_colour(foreground), curses_colour(background));
    pair_ready_[static_cast<std::size_t>(pair)] = true;
  }
  return static_cast<short>(pair);
}

void TerminalConsole::draw_cell(int row, int column, std::uint8_t character, std::uint8_t attribute, bool blink,
                                bool monochrome) {
  int foreground = attribute & 0x0F;
  int background = attribute >> 4;
  attr_t attributes = A_NORMAL;
  if (blink) {
    if (background & 8) attributes |= A_BLINK;
    background &= 7;
  }
  short pair = 0;
  if (monochrome) {
    // The monochrome adapter knows underline, bright, reverse and hidden.
    if ((attribute & 0x77) == 0) character = ' ';
    if ((attribute & 0x77) == 0x70) attributes |= A_REVERSE;
    if ((attribute & 0x07) == 0x01) attributes |= A_UNDERLINE;
    if (attribute & 0x08) attributes |= A_BOLD;
  } else if (colours_ == Colours::sixteen) {
    pair = colour_pair(foreground, background);
  } else {
    if (foreground & 8) attributes |= A_BOLD;
    if (colours_ == Colours::eight) {
      pair = colour_pair(foreground & 7, background & 7);
    } else if ((background & 7) != 0 && (foreground & 7) == 0) {
      attributes |= A_REVERSE;  // dark on light, as near as no colours get
    }
  }
  wchar_t glyph[2] = {unicode_ ? static_cast<wchar_t>(cp437_to_unicode(character))
                               : static_cast<wchar_t>(cp437_to_ascii(character)),
                      0};
  cchar_t cell;
  setcchar(&cell, glyph, attributes, pair, nullptr);
  // The bottom-right cell reports an error (the cursor cannot move past it)
  // but is drawn.
  mvadd_wch(row, column, &cell);
}

void TerminalConsole::follow_terminal_size() {
  winsize size{};
  if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (!is_term_resized(size.ws_row, size.ws_col)) return;
  resize_term(size.ws_row, size.ws_col);
  clearok(curscr, TRUE);
  valid_ = false;
}

void TerminalConsole::present(const pc::VideoState& state) {
  if (state.text != nullptr && state.text != last_text_.data()) {
    std::copy_n(state.text, last_text_.size(), last_text_.begin());
  }
  last_ = state;
  last_.text = last_text_.data();
  have_last_ = true;
  if (shut_down_ || suspended_) return;
  if (attached()) {
    // A terminal still busy with the last frame gets the latest one later.
    send_waiting();
    frame_waiting_ = unsent();
    if (frame_waiting_) return;
  }
  const LocaleScope scope(utf8_locale_);
  draw(state);
  if (attached()) send_written();
}

void TerminalConsole::draw(const pc::VideoState& state) {
  set_term(curses_screen_);
  follow_terminal_size();
  if (state.blink != shown_blink_ || state.monochrome != shown_monochrome_) valid_ = false;
  shown_blink_ = state.blink;
  shown_monochrome_ = state.monochrome;

  if (state.graphics && sixel_wanted_) {
    present_sixel(state);
    return;
  }
  if (sixel_) leave_sixel();

  // A terminal smaller than the screen shows its bottom rows, the status
  // line among them, under a notice.
  const ConsoleView view = console_view(screen_rows(), screen_columns());
  if (view.notice && !valid_) {
    const std::string notice = small_terminal_notice(screen_rows(), screen_columns());
    attron(A_REVERSE);
    mvaddnstr(0, 0, notice.data(), std::min(screen_columns(), static_cast<int>(notice.size())));
    attroff(A_REVERSE);
  }
  const int columns = view.columns;
  const int note_row = screen_rows() - 1;
  // A line waiting for its caller says so over the graphics note.
  const std::string& line_notice = pc::machine().run.sysop_notice;
  const bool note = state.graphics || !line_notice.empty();
  for (int row = view.first_row; row < kRows; ++row) {
    const int line = view.terminal_row(row);
    const bool under_note = line == note_row && (note || shown_note_);
    for (int column = 0; column < columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * kColumns + column) * 2;
      const std::uint8_t character = last_text_[at];
      const std::uint8_t attribute = last_text_[at + 1];
      if (valid_ && !under_note && shown_[at] == character && shown_[at + 1] == attribute) continue;
      draw_cell(line, column, character, attribute, state.blink, state.monochrome);
      shown_[at] = character;
      shown_[at + 1] = attribute;
    }
  }
  valid_ = true;
  shown_note_ = note;
  if (note) {
    // The text stays as it was under the note (the graphics are in the
    // window, the caller's screen comes once they are connected).
    const std::string text = !line_notice.empty() ? " " + line_notice + " " : std::string(kGraphicsNote);
    attron(A_REVERSE);
    mvaddnstr(note_row, 0, text.data(), std::min(columns, static_cast<int>(text.size())));
    attroff(A_REVERSE);
  }

  const int cursor_line = view.terminal_row(state.cursor_row);
  const bool cursor_shown = state.cursor_visible && !state.graphics && cursor_line >= 0 &&
                            state.cursor_column >= 0 && state.cursor_column < columns;
  const int cursor_mode = cursor_shown ? 1 : -1;
  if (cursor_mode != shown_cursor_) {
    curs_set(cursor_shown ? 1 : 0);
    shown_cursor_ = cursor_mode;
  }
  if (cursor_shown) move(cursor_line, state.cursor_column);
  refresh();
}

void TerminalConsole::show_graphics_as_sixel() { sixel_wanted_ = true; }

void TerminalConsole::ask_whether_sixel() {
  std::fputs("\x1b[c", output_);
  std::fflush(output_);
  if (attached()) send_written();
  sixel_asked_ = true;
}

// The two status rows stay text at the bottom; the picture fills the rows
// above them, in whole cells of the size the terminal reports.
void TerminalConsole::present_sixel(const pc::VideoState& state) {
  constexpr int STATUS_ROWS = 2;
  winsize size{};
  ioctl(output_fd_, TIOCGWINSZ, &size);
  // Curses' size, the pixels the terminal reports for its own.
  const bool same_size = size.ws_col == screen_columns() && size.ws_row == screen_rows();
  const SixelArea area =
      sixel_area_for(screen_columns(), screen_rows(), same_size ? size.ws_xpixel : 0, same_size ? size.ws_ypixel : 0);
  if (!sixel_ || sixel_->area().columns != area.columns || sixel_->area().rows != area.rows ||
      sixel_->area().cell_width != area.cell_width || sixel_->area().cell_height != area.cell_height) {
    if (!sixel_) {
      std::fputs("\x1b[?1000h\x1b[?1006h", output_);  // clicks reported, in SGR form
      std::fflush(output_);
    }
    sixel_ = std::make_unique<SixelView>(area);
    erase();
    valid_ = false;
  }
  for (int line = std::max(0, screen_rows() - STATUS_ROWS); line < screen_rows(); ++line) {
    const int row = kRows - (screen_rows() - line);
    for (int column = 0; column < area.columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * kColumns + column) * 2;
      if (valid_ && shown_[at] == last_text_[at] && shown_[at + 1] == last_text_[at + 1]) continue;
      draw_cell(line, column, last_text_[at], last_text_[at + 1], state.blink, state.monochrome);
      shown_[at] = last_text_[at];
      shown_[at + 1] = last_text_[at + 1];
    }
  }
  valid_ = true;
  if (shown_cursor_ != -1) {
    curs_set(0);
    shown_cursor_ = -1;
  }
  refresh();
  sixel_checked_us_ = now_us();
  const std::string picture = sixel_->update_from_screen(sixel_checked_us_);
  if (!picture.empty()) {
    std::fwrite(picture.data(), 1, picture.size(), output_);
    std::fflush(output_);
  }
  hold_picture(picture_held_, sixel_->holding());
}

void TerminalConsole::leave_sixel() {
  std::fputs("\x1b[?1000l\x1b[?1006l", output_);
  std::fflush(output_);
  hold_picture(picture_held_, false);
  sixel_.reset();
  mouse_buttons_ = 0;
  // The pictures are not curses' to know of: the whole screen is drawn anew.
  clearok(curscr, TRUE);
  valid_ = false;
}

// Clicks on the picture, in EGA pixels; SGR buttons 0 left, 1 middle, 2 right.
void TerminalConsole::feed_mouse(const std::vector<TerminalMouse>& reports) {
  if (!sixel_) return;
  const SixelArea& a = sixel_->area();
  for (const TerminalMouse& m : reports) {
    const int bit = m.button == 0 ? 1 : m.button == 1 ? 4 : 2;
    mouse_buttons_ = m.press ? mouse_buttons_ | bit : mouse_buttons_ & ~bit;
    const EgaPoint p = cell_to_ega(a, m.column, m.row);
    pc::set_pointer_state(p.x, p.y, mouse_buttons_);
  }
}

void TerminalConsole::poll() {
  if (shut_down_ || suspended_) return;
  if (attached()) {
    // The latest screen once the terminal has taken the last; a new size
    // is drawn at once, not at the door's next change.
    send_waiting();
    set_term(curses_screen_);
    winsize size{};
    const bool resized = ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
                         is_term_resized(size.ws_row, size.ws_col);
    if ((frame_waiting_ || resized) && !unsent() && have_last_) present(last_);
  }
  // A picture change held back by the frame rate goes out once it is due.
  if (sixel_ && have_last_ && now_us() - sixel_checked_us_ >= SixelView::MIN_INTERVAL_US) present(last_);
  if (terminal_resized) {
    terminal_resized = 0;
    if (have_last_) present(last_);
  }
  if (!input_ended_) {
    for (;;) {
      pollfd ready{input_fd_, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) break;
      char bytes[256];
      const ssize_t n = read(input_fd_, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the terminal hung up
        decoder_.flush();
        input_ended_ = true;
        break;
      }
      std::string_view keys(bytes, static_cast<std::size_t>(n));
      std::string without_mouse;
      if (sixel_wanted_) {
        std::vector<TerminalMouse> reports;
        without_mouse = take_mouse_reports(keys, mouse_pending_, reports);
        feed_mouse(reports);
        keys = without_mouse;
      }
      decoder_.feed(keys, now_us());
    }
  }
  decoder_.expire(now_us());
  for (std::uint16_t word : decoder_.take()) sink_(word);
  const std::string attributes = decoder_.take_device_attributes();
  if (sixel_asked_ && !attributes.empty()) {
    sixel_asked_ = false;
    if (device_attributes_say_sixel(attributes) && !sixel_wanted_) {
      sixel_wanted_ = true;
      if (have_last_ && last_.graphics) present(last_);
    }
  }
}

void TerminalConsole::suspend() {
  if (shut_down_ || suspended_) return;
  const LocaleScope scope(utf8_locale_);
  set_term(curses_screen_);
  if (sixel_) leave_sixel();
  def_prog_mode();
  endwin();
  // The child program starts below what the door showed last, on the normal
  // screen, as a DOS program would on the same screen.
  print_final_screen();
  suspended_ = true;
  if (attached()) {
    // All of it before the shell's first byte.
    send_written();
    send_waiting_for(1000);
    frame_waiting_ = false;
    set_terminal_modes(false);
  }
}

void TerminalConsole::resume() {
  if (shut_down_ || !suspended_) return;
  const LocaleScope scope(utf8_locale_);
  if (attached()) set_terminal_modes(true);
  set_term(curses_screen_);
  reset_prog_mode();
  suspended_ = false;
  // Whatever the child program typed ahead or left half-sent is not the door's.
  decoder_.flush();
  decoder_.take();
  clearok(curscr, TRUE);
  valid_ = false;
  shown_cursor_ = -2;
  if (have_last_) {
    present(last_);
  } else {
    refresh();
    if (attached()) send_written();
  }
}

void TerminalConsole::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  {
    const LocaleScope scope(utf8_locale_);
    set_term(curses_screen_);
    if (sixel_) leave_sixel();
    if (!suspended_) {
      curs_set(1);
      endwin();
    }
    print_final_screen();
    if (attached()) {
      // A terminal that was taking its bytes gets a moment for the last of
      // them; one that had stopped gets none.
      const bool was_stalled = stalled_since_us_ != 0;
      send_written();
      send_waiting_for(was_stalled ? 0 : 200);
      set_terminal_modes(false);
    }
    delscreen(curses_screen_);
  }
  if (output_ != stdout) std::fclose(output_);
  if (input_ != stdin) std::fclose(input_);
  sink_fd_ = -1;
  if (utf8_locale_) freelocale(utf8_locale_);
  utf8_locale_ = static_cast<locale_t>(nullptr);
}

void TerminalConsole::print_final_screen() {
  int last_row = -1;
  if (have_last_) {
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        if (!is_blank(last_text_[static_cast<std::size_t>(row * kColumns + column) * 2])) last_row = row;
      }
    }
    if (!last_.graphics) last_row = std::max(last_row, std::min(last_.cursor_row, kRows - 1));
  }
  std::string out = "\x1b[0m";
  if (alternate_screen_ || suspended_) {
    for (int row = 0; row <= last_row; ++row) {
      std::string line;
      for (int column = 0; column < kColumns; ++column) {
        const std::uint8_t character = last_text_[static_cast<std::size_t>(row * kColumns + column) * 2];
        line += unicode_ ? cp437_to_utf8(is_blank(character) ? ' ' : character)
                         : std::string(1, cp437_to_ascii(is_blank(character) ? ' ' : character));
      }
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\r\n";
    }
  } else if (last_row + 1 < screen_rows()) {
    out += "\x1b[" + std::to_string(last_row + 2) + ";1H";
  } else {
    out += "\r\n";
  }
  std::fwrite(out.data(), 1, out.size(), output_);
  std::fflush(output_);
}

}  // namespace host
