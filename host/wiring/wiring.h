// How the door's PC is wired to this Linux machine: the sysop's terminal or
// none, the graphics window, the serial lines, the clock and signals, all
// chosen by DOORKIT_* environment variables (see the README).
#pragma once

#include <sys/types.h>

#include <string>

#include "host/presenters/sysop_sockets.h"

namespace host {

// Which of the process's standard input and output are the same open file
// (device and inode) as a caller's line. What the caller shares is theirs:
// standard input is then no local keyboard, standard output no local screen.
struct StdioShare {
  bool input = false;
  bool output = false;
};
StdioShare stdio_shared_with_fd(int fd);
StdioShare stdio_shared_with_wiring(const std::string& wiring);

// What wires COM `number`: DOORKIT_COMn, or for COM1 the descriptor a
// board names in DOOR_SOCKET_FD. An empty value: nothing.
struct ComWiring {
  std::string variable;    // the variable it came from
  std::string as_written;  // its value
  std::string value;       // the wiring value it stands for ("fd:3")
};
ComWiring com_wiring(int number);

// Waits for the sysop's shell `child` to end; a request to end the door
// hangs it up instead of waiting on the sysop. `status` as waitpid gives it.
void wait_for_shell(pid_t child, int& status);

// For a line plugged in after start-up (a DOOR32.SYS handle): takes what it
// shares of standard input and output away from the sysop's side.
void give_stdio_to_caller(int line_fd);

// Where the doors' sysop sockets go and who may attach them, for the door
// and for quellix-sysop: DOORKIT_SYSOP_FOLDER (an absolute path, else
// /run/quellix), DOORKIT_SYSOP_GROUP (else quellix-sysop) and
// XDG_RUNTIME_DIR. False with a one-line message in `error` for a folder
// that is no absolute path.
bool sysop_places_from_environment(SysopPlaces& places, std::string& error);

// Builds the machine from the environment and runs the door program's
// entry on it as DOS would. Returns the process exit status.
int run_door(int (*entry)(int, char**), int argc, char** argv);

}  // namespace host
