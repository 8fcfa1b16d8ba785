// Output to the caller and the sysop's screen, and colour as ANSI SGR.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "comm/comm.h"
#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"

namespace {

constexpr char ANSI_DIGITS[] = "04261537";

}  // namespace

void KZPUTCH(int c) {
  const auto byte = static_cast<std::uint8_t>(c);
  // Chat is typed text, the caller's keys included: on the sysop's side a
  // "!" never opens RIPscrip commands, which could draw, read and write
  // files on this machine.
  if (CHAT) TERMINAL->NONANSIPARSINGOFF();
  if (byte == 10) {
    TERMINAL->PUTC(13);
    TERMINAL->PUTC(10);
  } else {
    TERMINAL->PUTC(byte);
  }
  if (KZBAUDRATE != 0 && KZCOMMISCARRIER()) {
    if (byte == 10) {
      KZCOMMPUTCH(10);
      KZCOMMPUTCH(13);
    } else {
      KZCOMMPUTCH(byte);
    }
  }
}

int KZPRINTF(const char* format, ...) {
  char* buffer = static_cast<char*>(dos_malloc(1024));
  // Without a buffer there is nothing to format into; nothing is sent.
  if (!buffer) return 0;
  std::va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, 1024, format, args);
  va_end(args);
  for (const char* p = buffer; *p; ++p) KZPUTCH(static_cast<unsigned char>(*p));
  dos_free(buffer);
  return n;
}

void KZPUTS(const char* s) {
  for (; *s; ++s) KZPUTCH(static_cast<unsigned char>(*s));
}

void SET_LOCAL_COLOR(int fore, int back) {
  char sgr[82];
  LOCALPUTS(IBMTOANSI(fore | (back << 4), sgr));
}

void KZSETCOLOR(int fore, int back) {
  if (KZANSICOLOR == 0) return;
  SET_LOCAL_COLOR(fore, back);
  if (KZBAUDRATE != 0) {
    char sgr[82];
    KZCOMMPUTS(IBMTOANSI(fore | (back << 4), sgr));
  }
}

int KZGETFOREGROUND() { return UIFORE; }
int KZGETBACKGROUND() { return UIBACK; }

void CLEAR_BOTH_SCREENS() {
  // ANSI-BBS terminals home the cursor on a clear; xterm-like ones (PuTTY,
  // macOS Terminal, tmux) do not, and ignore a form feed.
  KZPRINTF("\x1b[2J\x1b[H");
}

void KZCLRSCR() {
  if (KZANSICOLOR) {
    CLEAR_BOTH_SCREENS();
  } else {
    KZPUTCH(12);
  }
  DISPLAY_STATUS_LINE();
}

void KZGOTOXY(int x, int y) {
  if (KZANSICOLOR) KZPRINTF("\x1b[%d;%dH", y, x);
}

void KZBEEPREMOTE() {
  if (KZBAUDRATE != 0) KZCOMMPUTCH(7);
}

char* IBMTOANSI(int attr, char* buffer) {
  const int a = attr & 0xFF;
  char* p = buffer;
  *p++ = 0x1B;
  *p++ = '[';
  *p++ = '0';
  if (a & 0x80) {
    *p++ = ';';
    *p++ = '5';
  }
  if (a & 0x08) {
    *p++ = ';';
    *p++ = '1';
  }
  *p++ = ';';
  *p++ = '3';
  *p++ = ANSI_DIGITS[a & 7];
  *p++ = ';';
  *p++ = '4';
  *p++ = ANSI_DIGITS[(a >> 4) & 7];
  *p++ = 'm';
  *p = '\0';
  return buffer;
}

char* STRCHAR(char* s, int c) {
  for (unsigned i = 0; i < 65535; ++i) {
    if (s[i] == '\0') {
      s[i] = static_cast<char>(c);
      if (c != 0) s[i + 1] = '\0';
      return s;
    }
  }
  return s;
}

int SETTEXTATTRIBUTE(int attr, int p) {
  static constexpr int FOREGROUND[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  static constexpr int BACKGROUND[8] = {0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70};
  if (p == 0) return 7;
  if (p == 1) return attr | 0x08;
  if (p == 5) return attr | 0x80;
  if (p >= 30 && p <= 37) return (attr & 0xF8) | FOREGROUND[p - 30];
  if (p >= 40 && p <= 47) return (attr & 0x8F) | BACKGROUND[p - 40];
  return attr;
}
