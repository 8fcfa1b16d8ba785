// The name a telnet caller types, asked the way the door's local logon asks:
// "■ Please enter your name: " until the line is not empty. The caller's
// keys are echoed; Backspace and DEL take back a byte, escape sequences
// (arrow keys) are dropped, and the line stops growing at 80 bytes.
#pragma once

#include <cstddef>
#include <string>

namespace serve {

class NamePrompt {
 public:
  static constexpr std::size_t LIMIT = 80;

  // The prompt in the caller's set: its first character is code page 437's
  // small square.
  static std::string prompt(bool utf8);
  // One key; what to echo is appended to `echo`. True once Enter ended a
  // line that holds a name (`line()`); an empty line asks again.
  bool key(unsigned char c, bool utf8, std::string& echo);
  const std::string& line() const { return line_; }

 private:
  std::string line_;
  int escape_ = 0;  // 1 after ESC, 2 inside ESC [
};

}  // namespace serve
