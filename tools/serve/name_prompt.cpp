/*
 * Edits a typed name one byte at a time, adding to echo what the terminal should show. The line
 * and the escape state last between calls, so a sequence may arrive in pieces.
 */
#include "tools/serve/name_prompt.h"

namespace serve {

std::string NamePrompt::prompt(bool utf8) { return std::string(utf8 ? "\xe2\x96\xa0" : "\xfe") + " Please enter your name: "; }

bool NamePrompt::key(unsigned char c, bool utf8, std::string& echo) {
  // The up arrow, ESC [ A, moves escape_ through 1 and 2 back to 0 and leaves nothing in the name.
  if (escape_ == 1) {
    escape_ = c == '[' ? 2 : 0;
    return false;
  }
  if (escape_ == 2) {
    if (c >= 0x40 && c <= 0x7E) escape_ = 0;
    return false;
  }
  if (c == 0x1B) {
    escape_ = 1;
  } else if (c == '\r' || c == '\n') {
    echo += "\r\n";
    if (line_.find_first_not_of(' ') != std::string::npos) return true;
    line_.clear();
    echo += prompt(utf8);
  } else if (c == 0x08 || c == 0x7F) {
    if (line_.empty()) return false;
    // A UTF-8 character goes as a whole: its continuation bytes first.
    while (utf8 && line_.size() > 1 && (static_cast<unsigned char>(line_.back()) & 0xC0) == 0x80) line_.pop_back();
    line_.pop_back();
    echo += "\b \b";
  } else if (c >= 0x20 && line_.size() < LIMIT) {
    line_.push_back(static_cast<char>(c));
    echo.push_back(static_cast<char>(c));
  }
  return false;
}

}  // namespace serve
