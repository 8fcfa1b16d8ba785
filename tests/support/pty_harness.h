// End-to-end harness: runs a program (or a function in a forked child) on
// the slave side of a pseudo-terminal and shows everything it prints on a
// libvterm screen, so a test reads the screen as the sysop sees it.
//
//   auto s = testing_support::PtySession::run(QUELLIX_BINARY_DIR "/quellix",
//                                          {"door.cfg", "LOCAL"},
//                                          {{"DOORKIT_COM1", "pty"}});
//   ASSERT_TRUE(s->wait_for_text("Quellix"));   // pumps output until shown
//   s->write("y");                              // as if typed at the keyboard
//   auto status = s->wait_exit();               // nullopt: still running
//   ASSERT_TRUE(status && status->exited);
//   EXPECT_EQ(status->code, 'y');
//   EXPECT_TRUE(s->terminal_sane());            // ICANON and ECHO back on
//
// The child's environment is the test's, plus TERM=xterm-256color and
// LC_ALL=C.UTF-8, plus the extra variables given (which win). Rows and
// columns are 0-based. Colours are palette indexes (0-15 for the PC's 16
// colours as a terminal numbers them: 1 red, 4 blue, 8-15 the bright ones),
// -1 for the terminal's default. The destructor kills a child still running.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

struct ScreenCell {
  std::string text = " ";  // UTF-8
  char32_t code = U' ';
  int foreground = -1, background = -1;
  bool bold = false, blink = false, reverse = false, underline = false;
};

struct ExitStatus {
  bool exited = false;  // else killed by `signal`
  int code = -1;
  int signal = 0;
};

class PtySession {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Null when the pty or the child cannot be created. A program that cannot
  // be executed exits with status 127.
  static std::unique_ptr<PtySession> run(const std::string& path, const std::vector<std::string>& args,
                                         const Environment& environment = {}, int rows = 25, int columns = 80);
  // The child runs `body` with the pty as its standard streams and
  // controlling terminal, then exits with its return value.
  static std::unique_ptr<PtySession> run_function(const std::function<int()>& body,
                                                  const Environment& environment = {}, int rows = 25,
                                                  int columns = 80);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Bytes as typed at the terminal.
  void write(std::string_view bytes);
  // The terminal's reply to a device attributes query (ESC [ c) instead of
  // libvterm's ("ESC [ ? 1 ; 2 c"); an empty reply leaves it unanswered.
  void answer_device_attributes(std::string reply) { device_attributes_ = std::move(reply); }
  // The terminal window resized: the child gets SIGWINCH, the screen the size.
  void resize(int rows, int columns);
  // Reads what the child prints for `duration` (less at end of output).
  void pump(std::chrono::milliseconds duration);
  // Pumps until `ready` holds or the timeout passes; returns `ready`.
  bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 5s);
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout = 5s);
  // Everything the child printed so far, raw.
  const std::string& output() const { return output_; }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  ScreenCell cell(int row, int column) const;
  std::string row_text(int row) const;  // trailing blanks removed
  std::string screen_text() const;      // rows joined by '\n', trailing blank rows removed
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }

  // Waits for the child to end, reading its output meanwhile (and what is
  // left after it ended). nullopt on timeout.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = 5s);
  // The pty's settings, also after the child ended.
  termios terminal_settings() const;
  bool terminal_sane() const;  // canonical input and echo on
  pid_t pid() const { return pid_; }

 private:
  PtySession(int rows, int columns);
  static std::unique_ptr<PtySession> start(const std::function<void()>& child, const Environment& environment,
                                           int rows, int columns);
  bool read_available(int timeout_ms);

  struct Screen;
  std::unique_ptr<Screen> screen_;
  int rows_, columns_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool output_ended_ = false;
  bool cursor_visible_ = true;
  std::string output_;
  std::optional<std::string> device_attributes_;
};

}  // namespace testing_support
