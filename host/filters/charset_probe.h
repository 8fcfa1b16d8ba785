// The question that tells a UTF-8 terminal from a code page 437 one: the
// cursor saved, one character drawn at the start of the line and the cursor
// asked for; column 2 in the answer is a terminal that drew one character
// (UTF-8). Used by the line's character-set filter and by quellix-serve,
// which asks before it starts a door.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The cursor saved and restored both ways: VT100 terminals know ESC 7 and
// ESC 8, ANSI.SYS-style ones ESC [ s and ESC [ u; each ignores the other's.
inline constexpr char PROBE[] = "\x1b" "7\x1b[s\r\xC3\xA9\x1b[6n";
inline constexpr char PROBE_ERASE[] = "\r  \x1b[u\x1b" "8";
// The cursor column after the probe's character on a UTF-8 terminal.
inline constexpr int UTF8_COLUMN = 2;

// A cursor report "ESC [ row ; column R" in `text`: where it starts, how long
// it is and its column; false when there is none (yet).
bool find_cursor_report(const std::string& text, std::size_t& at, std::size_t& length, int& column);

// Whether `text` is a whole cursor report (1), the start of one (0) or
// neither (-1).
int cursor_report_state(const std::string& text);

}  // namespace host
