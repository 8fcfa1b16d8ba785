// A caller's terminal for end-to-end tests: libvterm in UTF-8 or in
// eight-bit mode (where every byte takes a cell, as on a code page 437
// terminal), answering the door's cursor queries itself over `fd`.
#pragma once

#include <unistd.h>
#include <vterm.h>

#include <regex>
#include <string>

#include "host/files/utf8.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace testing_support {

class CallerTerminal {
 public:
  CallerTerminal(int fd, bool utf8, int rows = 25, int columns = 80) : fd_(fd), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    vterm_output_set_callback(vt_, &CallerTerminal::answer, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~CallerTerminal() { vterm_free(vt_); }
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // The cell's character in UTF-8, 0-based row and column.
  std::string cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    return c.chars[0] == 0 ? " " : host::utf8_encode(c.chars[0]);
  }

 private:
  static void answer(const char* s, size_t len, void* self) {
    const int fd = static_cast<CallerTerminal*>(self)->fd_;
    if (fd >= 0) (void)!::write(fd, s, len);
  }
  int fd_;
  VTerm* vt_;
  VTermScreen* screen_;
};

// A door started on the sysop's terminal `sysop` with a listening line
// prints where it listens there; connects to it as the caller (-1: no line).
inline int connect_to_door_on(PtySession& sysop) {
  const std::regex listening("waiting for a caller on [0-9.]+:[0-9]+");
  if (!sysop.wait_until([&] { return std::regex_search(sysop.output(), listening); })) return -1;
  return connect_to_listening_door(sysop.output());
}

}  // namespace testing_support
