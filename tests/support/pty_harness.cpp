#include "tests/support/pty_harness.h"

#include "host/files/utf8.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace testing_support {

struct PtySession::Screen {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  ~Screen() {
    if (vt != nullptr) vterm_free(vt);
  }
};

namespace {

int colour_index(const VTermColor& colour, bool is_foreground) {
  if (is_foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -1;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

PtySession::PtySession(int rows, int columns) : screen_(std::make_unique<Screen>()), rows_(rows), columns_(columns) {
  screen_->vt = vterm_new(rows, columns);
  vterm_set_utf8(screen_->vt, 1);
  screen_->screen = vterm_obtain_screen(screen_->vt);
  screen_->callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<PtySession*>(user)->cursor_visible_ = value->boolean != 0;
    return 1;
  };
  vterm_screen_set_callbacks(screen_->screen, &screen_->callbacks, this);
  vterm_screen_enable_altscreen(screen_->screen, 1);
  vterm_screen_reset(screen_->screen, 1);
  // Answers to the child's terminal queries go back to it, as from a real
  // terminal.
  vterm_output_set_callback(
      screen_->vt,
      [](const char* bytes, std::size_t size, void* user) {
        auto* session = static_cast<PtySession*>(user);
        std::string_view answer(bytes, size);
        if (session->device_attributes_ && answer.starts_with("\x1b[?") && answer.ends_with('c'))
          answer = *session->device_attributes_;
        write_all(session->master_, answer);
      },
      this);
}

std::unique_ptr<PtySession> PtySession::start(const std::function<void()>& child, const Environment& environment,
                                              int rows, int columns) {
  std::unique_ptr<PtySession> session(new PtySession(rows, columns));
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  std::fflush(nullptr);  // nothing buffered may be written twice
  const pid_t pid = forkpty(&session->master_, nullptr, nullptr, &size);
  if (pid < 0) return nullptr;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    signal(SIGPIPE, SIG_DFL);
    child();
    _exit(127);
  }
  session->pid_ = pid;
  return session;
}

std::unique_ptr<PtySession> PtySession::run(const std::string& path, const std::vector<std::string>& args,
                                            const Environment& environment, int rows, int columns) {
  return start(
      [&] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
      },
      environment, rows, columns);
}

std::unique_ptr<PtySession> PtySession::run_function(const std::function<int()>& body,
                                                     const Environment& environment, int rows, int columns) {
  return start(
      [&] {
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
      },
      environment, rows, columns);
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::write(std::string_view bytes) { write_all(master_, bytes); }

void PtySession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(screen_->vt, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtySession::read_available(int timeout_ms) {
  if (output_ended_) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {  // EIO once every holder of the slave side closed it
    output_ended_ = true;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(n));
  vterm_input_write(screen_->vt, buffer, static_cast<std::size_t>(n));
  return true;
}

void PtySession::pump(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (!output_ended_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!read_available(static_cast<int>(left.count())) && output_ended_) break;
  }
}

bool PtySession::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (output_ended_) {
      pump(10ms);  // nothing more will come; only the timeout is left
      continue;
    }
    read_available(10);
  }
  return true;
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return screen_text().find(text) != std::string::npos; }, timeout);
}

ScreenCell PtySession::cell(int row, int column) const {
  VTermScreenCell raw{};
  ScreenCell out;
  if (vterm_screen_get_cell(screen_->screen, VTermPos{row, column}, &raw) == 0) return out;
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) text += host::utf8_encode(raw.chars[i]);
  if (!text.empty()) {
    out.code = raw.chars[0];
    out.text = std::move(text);
  }
  out.foreground = colour_index(raw.fg, true);
  out.background = colour_index(raw.bg, false);
  out.bold = raw.attrs.bold;
  out.blink = raw.attrs.blink;
  out.reverse = raw.attrs.reverse;
  out.underline = raw.attrs.underline != 0;
  return out;
}

std::string PtySession::row_text(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) text += cell(row, column).text;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string PtySession::screen_text() const {
  std::string text;
  for (int row = 0; row < rows_; ++row) text += row_text(row) + '\n';
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

int PtySession::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(screen_->vt), &pos);
  return pos.row;
}

int PtySession::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(screen_->vt), &pos);
  return pos.col;
}

std::optional<ExitStatus> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (!reaped_) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    if (!read_available(10) && output_ended_) usleep(1000);
  }
  // What the child wrote just before it ended; a grandchild still holding
  // the terminal would keep it open, so stop once nothing more arrives.
  while (read_available(50)) {
  }
  ExitStatus result;
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

termios PtySession::terminal_settings() const {
  termios settings{};
  tcgetattr(master_, &settings);
  return settings;
}

bool PtySession::terminal_sane() const {
  const termios settings = terminal_settings();
  return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0;
}

}  // namespace testing_support
