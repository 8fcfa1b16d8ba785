// What the door learns from the machine that a DOS PC could not tell it:
// values the board put in the door's environment, text in the host's
// character set, and whether the caller's line is already there. The host
// provides them when it wires the machine (platform/machine.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// BBSDEV_DRP: the full path of the BBSDEV.DRP the board wrote for this
// call; "" when it named none.
const char* bbsdev_drop_file_path();

// UTF-8 as printable code page 437: a character with no glyph there, or
// whose glyph stands on a control byte, becomes '?'. False, with nothing
// stored, when the bytes are not UTF-8.
bool utf8_to_cp437(const char* text, std::size_t size, std::string& cp437);

// Whether the machine's wiring put a line on COM `port` before the program
// opened it (a line handed over by the program itself does not count).
bool com_port_wired(int port);

// Why the line handed over with hand_over_line() or hand_over_device()
// cannot be opened, or "" when it can (or the machine cannot tell).
std::string handed_over_line_problem();

// What a drop file says the caller's terminal takes on COM `port`: UTF-8,
// or code page 437. The line turns the door's bytes into it.
void set_caller_charset(int port, bool utf8);

// A line for the sysop's log on the host (standard error): something the
// door put right by itself at start-up.
void host_warning(const char* message);

// Started to report how it would start (--diagnose): the door starts no
// session, and nothing is sent to a caller.
bool diagnosing();
// What the machine knows about COM `port` for that report, one fact each.
std::vector<std::string> com_port_facts(int port);
