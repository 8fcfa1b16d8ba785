// What the drop-file readers share: finding and opening the board's file in
// DOORFILEPATH with the messages a sysop sees when it is not there.
#pragma once

#include "door_kit/doorkit.h"

// Sets GFILENAME to DOORFILEPATH followed by `file_name` and opens it into
// GFILE with `mode` ("rt" or "rb"), the folder looked up as it was typed. Ends the program with status 1 when the
// file does not exist or cannot be opened.
void open_drop_file(const char* file_name, const char* mode);

// DOORFILEPATH in the case the configuration gave it, for looking files up;
// DOORFILEPATH itself when the door has set it since.
const char* drop_folder_for_lookup();

// A board that hands over a line writes no speed, or 0, for it; the kit
// takes a speed of 0 for a local session, so the caller gets a nominal one.
constexpr std::int32_t NOMINAL_SPEED = 38400;
// The speed of a line the drop file names no speed for: the configuration's
// locked speed, else the nominal one.
std::int32_t speed_of_unnamed_line();

// Closes GFILE.
void close_drop_file();

// Trims the spaces around a string in place; the board pads its fixed-width
// record fields with them.
void UNPAD_FIELD(char* s);

// Ends the program (status 1) with a drop file's error on its line `line`
// (0: the file as a whole): "\xfe ERROR: GFILENAME line N: why!".
[[noreturn]] void drop_file_error(int line, const char* why);

// A board may hand over a line that is not there (a DOOR32.SYS handle of
// -1, a descriptor it closed). With COM1 wired the wiring wins, and the
// sysop is told; otherwise the drop file's line `line` is a start-up error.
void check_handed_over_line(int line);
