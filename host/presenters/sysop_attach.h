// The sysop console offered on a Unix-domain socket, for `quellix-sysop`
// (where it lies and who may reach it: sysop_sockets.h). A request is one
// line: "list" asks about the call; "attach view=0|1 sixel=0|1 unicode=0|1
// term=NAME" comes with two descriptors of a pty the client owns and relays
// to its own terminal, the first the door's alone (it is made non-blocking),
// the second for the sysop's shell. The door answers "ok" or "refused: WHY"
// and, when it lets go of the terminal, says why in a last line. That pty
// becomes one more presenter of the door's screen and, for one sysop at a
// time, a keyboard; the sysop's own terminal never reaches the door.
//
// The socket is served from the door's own poll loop and never holds it up:
// a few connections are taken at a time, each request read as it comes,
// within a deadline; a terminal that stops taking output loses frames and,
// after a while, the door.
#pragma once

#include <array>
#include <string>

namespace host {

// Ctrl-] gives the terminal back, as in telnet.
constexpr unsigned char DETACH_KEY = 0x1D;

// The last lines a door sends an attached client.
constexpr const char* DETACHED = "detached\n";
constexpr const char* DOOR_ENDED = "the door has ended\n";
constexpr const char* TERMINAL_STALLED = "the door let go of this terminal: it took nothing for 5 seconds\n";

// Starts offering the console once the door has described its session
// (the socket is named for its node and pid). Call after reset_machine.
// `com_port_wirings`: what wires COM1-COM4, for the list's line kind.
void offer_sysop_console(const std::array<std::string, 4>& com_port_wirings);

// Runs the sysop's shell on the attached sysop's terminal. False when no
// sysop with the keyboard is attached.
bool run_shell_for_attached_sysop(const std::string& shell, int& status);

// The shell was asked for with nobody attached: the sysop's screens say so
// on their last row for a while.
void refuse_shell_without_sysop();
constexpr const char* SHELL_REFUSED_NOTICE = "No sysop attached: the DOS shell runs only on an attached terminal";

// Removes the socket; safe to call more than once.
void withdraw_sysop_console();

}  // namespace host
