// The sysop console offered on a Unix-domain socket, for `quellix-sysop`:
// `list` asks a door about its call; `attach` hands the door a terminal
// (its descriptors passed over the socket), which becomes one more
// presenter of the door's screen and, for one sysop at a time, a keyboard.
// Ctrl-] on that terminal detaches; a client that goes away is dropped and
// the door carries on.
#pragma once

#include <array>
#include <string>

namespace host {

// Ctrl-] gives the terminal back, as in telnet.
constexpr unsigned char DETACH_KEY = 0x1D;

// The private folder for the sockets: $XDG_RUNTIME_DIR/quellix, else
// /run/quellix, else /tmp/quellix-UID, each made 0700 and refused unless it
// is this user's own directory; empty when none will do.
std::string sysop_socket_folder();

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
