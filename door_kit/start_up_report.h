// The start-up report of DOOR --diagnose CONFIG [LOCAL]: the door reads its
// configuration and drop file as it always does and says, one fact a line,
// what it found and how it would serve the caller; then "ready" and status
// 0 instead of a session. A start-up error ends the report as it would end
// the door, with its message and status 1.
#pragma once

// The seven lines as read; `board_type` as written, `folder_as_read` line 2
// before DOORKIT_DROP_FOLDER.
void REPORT_CONFIGURATION(const char* board_type, const char* folder_as_read);
// The drop file as its reader for `board_type` left the globals.
void REPORT_DROP_FILE(const char* board_type);
// A local logon asks the sysop's name at the console; the report does not.
void REPORT_LOCAL_LOGON();
// The line, the caller's size and character set, the identity, the time
// and the emulation; then "ready", and the program ends with status 0.
[[noreturn]] void REPORT_SESSION();

// The drop file said local, but COM1 was wired: the session was made remote.
void NOTE_WIRED_LINE_TAKEN();
