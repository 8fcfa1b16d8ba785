// The sysop's console on a Linux terminal: the PC's text screen drawn with
// ncursesw and the terminal's keys turned into BIOS keyboard words.
//
// Keys are read as raw bytes (no curses key translation) and decoded by
// KeyDecoder, so a terminal and a headless byte stream decode alike.
//
// At the end the door's last text screen stays visible, as on DOS: when the
// terminal had switched to its alternate screen, the screen's rows down to the
// last non-blank one (or the cursor row) are printed again as plain text on
// the normal screen after curses has let go; on a terminal without an
// alternate screen the picture is already there and only the cursor is put
// below it.
//
// An attached sysop's terminal (a quellix-sysop relay's pty) never holds the
// door up: what curses and the sixel view write is collected in memory and
// sent without blocking; while the terminal has not taken a frame, newer
// frames are not drawn, and the next one drawn is the latest screen. Its
// glyphs are encoded as UTF-8 whatever the door's own locale.
#pragma once

#include <locale.h>
#include <termios.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/presenters/key_decoder.h"
#include "host/presenters/sixel_view.h"
#include "platform/devices.h"
#include "platform/machine.h"

struct screen;  // ncurses' SCREEN

namespace host {

class TerminalConsole final : public pc::Display, public pc::KeySource, public pc::Terminal {
 public:
  using KeySink = void (*)(std::uint16_t word);

  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void present(const pc::VideoState& state) override;
  void poll() override;
  bool needs_poll_soon() const override {
    return decoder_.holding() || !mouse_pending_.empty() || sixel_ || unsent() || frame_waiting_;
  }
  void suspend() override;
  void resume() override;
  void shutdown() override;

  // The descriptor keys arrive on, for the machine's idle wait.
  int input_fd() const { return input_fd_; }
  // The terminal's input has ended (hang-up); poll() no longer reads it.
  bool input_ended() const { return input_ended_; }
  // An attached terminal that has taken none of what waits for it for
  // STALL_US: the sysop's end has stopped reading.
  bool stalled() const;
  static constexpr std::uint64_t STALL_US = 5'000'000;
  bool unicode() const { return unicode_; }
  // The graphics screen is drawn in this terminal as sixel images (over all
  // rows but the status line's two) and its mouse clicks reach the mouse
  // driver, instead of the note that the picture is elsewhere.
  void show_graphics_as_sixel();
  // Asks the terminal for its device attributes and does not wait: a reply
  // naming sixel, whenever it comes among the keys, turns the sixel view on
  // (at once when the graphics screen is up). No reply costs nothing.
  void ask_whether_sixel();

 private:
  friend std::unique_ptr<TerminalConsole> open_terminal_console(KeySink sink);
  friend std::unique_ptr<TerminalConsole> open_terminal_console_on(int terminal_fd, const char* term, bool unicode,
                                                                   KeySink sink);
  TerminalConsole(::screen* curses_screen, KeySink sink, bool unicode);

  enum class Colours { none, eight, sixteen };
  void draw_cell(int row, int column, std::uint8_t character, std::uint8_t attribute, bool blink, bool monochrome);
  short colour_pair(int foreground, int background);
  void follow_terminal_size();
  void print_final_screen();
  void draw(const pc::VideoState& state);
  void present_sixel(const pc::VideoState& state);
  void leave_sixel();
  void feed_mouse(const std::vector<TerminalMouse>& reports);
  // An attached terminal: what was written since goes to the waiting bytes,
  // which are sent as far as the terminal takes them now.
  void send_written();
  void send_waiting();
  // Waits up to `ms` for the waiting bytes to go, then drops what is left.
  void send_waiting_for(int ms);
  bool unsent() const { return waiting_sent_ < waiting_.size(); }
  bool attached() const { return sink_fd_ >= 0; }
  void set_terminal_modes(bool door);

  ::screen* curses_screen_;
  KeySink sink_;
  bool unicode_;
  Colours colours_ = Colours::none;
  bool alternate_screen_ = false;
  bool suspended_ = false;
  bool shut_down_ = false;
  bool input_ended_ = false;
  int input_fd_ = 0;
  int output_fd_ = 1;
  std::FILE* output_ = stdout;
  std::FILE* input_ = stdin;  // owned when not stdin
  KeyDecoder decoder_;

  // What the terminal shows now (valid_ false: unknown, redraw everything),
  // and the last state presented, kept for repaints and the final screen.
  std::array<std::uint8_t, 4000> shown_{};
  bool valid_ = false;
  bool shown_blink_ = true, shown_monochrome_ = false, shown_note_ = false;
  int shown_cursor_ = -2;  // -1 hidden, else the curses cursor mode
  std::array<std::uint8_t, 4000> last_text_{};
  pc::VideoState last_{};
  bool have_last_ = false;
  std::array<bool, 256> pair_ready_{};

  bool sixel_wanted_ = false;
  bool sixel_asked_ = false;  // the device attributes reply is still to come
  std::unique_ptr<SixelView> sixel_;  // while the picture is shown
  std::uint64_t sixel_checked_us_ = 0;
  bool picture_held_ = false;  // a change waits for the frame rate
  std::string mouse_pending_;
  int mouse_buttons_ = 0;

  // An attached terminal's output: curses writes into the memory file
  // `sink_fd_`; its bytes wait in `waiting_` until the terminal takes them.
  int sink_fd_ = -1;
  std::string waiting_;
  std::size_t waiting_sent_ = 0;
  std::uint64_t stalled_since_us_ = 0;
  bool frame_waiting_ = false;  // a screen change not drawn yet
  termios shell_modes_{};       // the terminal's modes when it came
  bool have_shell_modes_ = false;
  locale_t utf8_locale_ = static_cast<locale_t>(nullptr);  // for curses' glyphs
};

// Null when standard input and output are not both a terminal, or the
// terminal cannot be set up.
std::unique_ptr<TerminalConsole> open_terminal_console(TerminalConsole::KeySink sink = pc::bios_keyboard_push);
// The same on an attached sysop's terminal `terminal_fd` (the door's own
// description of it, made non-blocking here), of type `term`; the descriptor
// stays the caller's to close.
std::unique_ptr<TerminalConsole> open_terminal_console_on(int terminal_fd, const char* term, bool unicode,
                                                          TerminalConsole::KeySink sink);

// The ASCII character nearest to a code page 437 glyph, for terminals that
// cannot show Unicode.
char cp437_to_ascii(std::uint8_t byte);

}  // namespace host
