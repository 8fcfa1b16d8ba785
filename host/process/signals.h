// Signals on Linux as the door meets them: a request to end (kill, hang-up,
// interrupt) ends the program through its normal DOS exit, so its exit
// procedures run; a crash still leaves the sysop's terminal usable.
#pragma once

namespace host {

// Remembers the settings of the terminal the program was started on (the
// first of standard input, output and error that is one), before anything
// changes them. install_signal_handlers() calls it when nobody did before.
void save_terminal_state();

// SIGTERM, SIGHUP, SIGINT: ask the PC model to end the program (status 0).
// SIGPIPE: ignored, a closed line shows as a failed write.
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: restore the terminal, then die
// of the same signal.
void install_signal_handlers();

// Puts the saved terminal settings back and resets colours and the cursor.
// Uses only async-signal-safe calls, so a crash handler may call it while
// the screen library is in the middle of an update.
void restore_saved_terminal_state();

// Makes terminal `fd` raw (no echo, no signals, no CR/LF translation, eight
// bits) for a caller's line; false when `fd` is not a terminal. The settings
// it had are put back by restore_raw_terminal(), and by
// restore_saved_terminal_state() on a crash.
bool make_terminal_raw(int fd);
void restore_raw_terminal(int fd);

// SIGWINCH: the window of the door's controlling terminal changed (a
// caller on it resized). Counted from the first call on, unless something
// else (the sysop's console) handles the signal already; the caller's
// terminal is then not the door's controlling one, which is what sends it.
void watch_window_changes();
unsigned window_changes();

}  // namespace host
