// How the door's PC is wired to this Linux machine: the sysop's terminal or
// none, the graphics window, the serial lines, the clock and signals, all
// chosen by DOORKIT_* environment variables (see the README).
#pragma once

namespace host {

// Builds the machine from the environment and runs the door program's
// entry on it as DOS would. Returns the process exit status.
int run_door(int (*entry)(int, char**), int argc, char** argv);

}  // namespace host
