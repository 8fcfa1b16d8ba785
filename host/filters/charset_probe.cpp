#include "host/filters/charset_probe.h"

namespace host {

namespace {
// No terminal has more than 9999 rows or columns: longer is no report.
constexpr int REPORT_DIGITS = 4;
}  // namespace

bool find_cursor_report(const std::string& text, std::size_t& at, std::size_t& length, int& column) {
  for (std::size_t start = text.find("\x1b["); start != std::string::npos; start = text.find("\x1b[", start + 1)) {
    std::size_t i = start + 2;
    int numbers[2] = {0, 0};
    int count = 0;
    int digits = 0;
    for (; i < text.size() && i - start < 16; ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        if (++digits > REPORT_DIGITS) break;
        numbers[count] = numbers[count] * 10 + (c - '0');
      } else if (c == ';' && count == 0 && digits) {
        count = 1;
        digits = 0;
      } else {
        break;
      }
    }
    if (i < text.size() && text[i] == 'R' && count == 1 && digits) {
      at = start;
      length = i + 1 - start;
      column = numbers[1];
      return true;
    }
  }
  return false;
}

int cursor_report_state(const std::string& text) {
  if (text.size() > 16) return -1;
  std::size_t i = 0;
  int part = 0;  // 0 Escape, 1 '[', 2 row digits, 3 column digits
  int digits = 0;
  for (char c : text) {
    ++i;
    if (part == 0) {
      if (c != '\x1b') return -1;
      part = 1;
    } else if (part == 1) {
      if (c != '[') return -1;
      part = 2;
    } else if (c >= '0' && c <= '9') {
      if (++digits > REPORT_DIGITS) return -1;
    } else if (part == 2 && c == ';' && text[i - 2] != '[') {
      part = 3;
      digits = 0;
    } else if (part == 3 && c == 'R' && text[i - 2] != ';') {
      return i == text.size() ? 1 : -1;
    } else {
      return -1;
    }
  }
  return 0;
}

}  // namespace host
