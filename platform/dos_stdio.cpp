// The program's standard output and input. With the sysop at a terminal
// they are the local screen (BIOS teletype) and keyboard, as on DOS;
// headless, output goes to the host's standard output byte for byte and
// input comes through the BIOS key buffer, which the host feeds from its
// standard input.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

void teletype(std::uint8_t c) {
  REGS r{};
  r.h.ah = 0x0E;
  r.h.al = c;
  r.h.bh = 0;
  int86(0x10, &r, &r);
}

void write_bytes(const char* data, std::size_t size) {
  const Wiring& m = machine().wiring;
  if (machine().run.standard_output_on_screen) {
    for (std::size_t i = 0; i < size; ++i) {
      // The run-time's text-mode standard output turns LF into CR LF.
      if (data[i] == '\n') teletype('\r');
      teletype(static_cast<std::uint8_t>(data[i]));
    }
  } else if (m.streams) {
    m.streams->write(data, size);
  }
  platform_service();
}

}  // namespace

void reset_dos_stdio() { reset_dos_files(); }

}  // namespace pc

int dos_vprintf(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return n;
  std::vector<char> text(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  pc::write_bytes(text.data(), static_cast<std::size_t>(n));
  return n;
}

int dos_printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int n = dos_vprintf(format, args);
  va_end(args);
  return n;
}

int dos_puts_raw(const char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  pc::write_bytes(text, n);
  return static_cast<int>(n);
}

int dos_putchar(int c) {
  char b = static_cast<char>(c);
  pc::write_bytes(&b, 1);
  return c & 0xFF;
}

char* dos_getline(char* buffer, int size) {
  // Keys arrive through the BIOS buffer in both modes; at a terminal the
  // line is echoed and can be edited with Backspace, as DOS does.
  int n = 0;
  for (;;) {
    const bool screen = pc::machine().run.standard_output_on_screen;
    REGS r{};
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    if (r.x.flags & FLAG_ZERO) {
      if (pc::keyboard_input_ended()) {
        if (n == 0) return nullptr;
        break;
      }
      platform_idle();
      continue;
    }
    r.h.ah = 0x00;
    int86(0x16, &r, &r);
    char c = static_cast<char>(r.h.al);
    if (c == '\r' || c == '\n') {
      if (screen) dos_puts_raw("\n");
      break;
    }
    if (c == '\b') {
      if (n > 0) {
        --n;
        if (screen) dos_puts_raw("\b \b");
      }
      continue;
    }
    if (c == 0) continue;  // keys without a character do not edit the line
    if (n < size - 1) {
      buffer[n++] = c;
      if (screen) dos_putchar(c);
    }
  }
  buffer[n] = '\0';
  return buffer;
}

int dos_run_shell() {
  const pc::Wiring& m = pc::machine().wiring;
  if (!m.run_shell) return -1;
  // The caller hears why the door has gone quiet before the shell starts.
  pc::send_queued_line_output();
  pc::refresh_displays();
  if (m.terminal) m.terminal->suspend();
  int status = m.run_shell();
  if (m.terminal) m.terminal->resume();
  pc::refresh_displays();
  return status;
}

void* dos_malloc(std::size_t size) {
  pc::TestSettings& m = pc::test_settings();
  if (m.heap_bytes_left >= 0) {
    if (static_cast<long long>(size) > m.heap_bytes_left) return nullptr;
    m.heap_bytes_left -= static_cast<long long>(size);
  }
  return std::malloc(size ? size : 1);
}

void dos_free(void* block) { std::free(block); }
