// The caller's window as the line to them knows it (telnet's window-size
// report). A service of this machine with no counterpart on a real PC,
// where a door could only ask the terminal.
#pragma once

// Rows and columns of the caller on COM `port` (1-4): what the line knows
// (a telnet client's report, a pty's window), else what the board put in
// the door's environment (LINES and COLUMNS); false when neither tells.
// `origin`, when given, says which: "the line" or "LINES and COLUMNS".
bool caller_window_size(int port, int& rows, int& columns, const char** origin = nullptr);
