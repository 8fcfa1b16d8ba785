// quellix-serve's log: one line per event on standard error, each written
// at once. When standard error is the journal (systemd says so in
// JOURNAL_STREAM) lines carry the journal's priority instead of the time.
// A log that takes nothing for a second loses the line, never the server:
// the next line that goes out says how many were lost.
#pragma once

#include <string>

namespace serve {

class Log {
 public:
  Log();
  void info(const std::string& line) { write(6, line); }
  void warning(const std::string& line) { write(4, line); }
  void error(const std::string& line) { write(3, line); }

 private:
  void write(int priority, const std::string& line);
  bool journal_ = false;
  unsigned long lost_ = 0;
};

// Text from a caller or a door in a log line: control bytes, quotes and
// backslashes escaped, so that nobody can write a line of their own; and
// the same in double quotes.
std::string escaped(const std::string& text);
std::string in_quotes(const std::string& text);

}  // namespace serve
