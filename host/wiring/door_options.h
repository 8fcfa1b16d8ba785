// The options every door on the kit takes in front of its own arguments.
#pragma once

namespace host {

// Takes --help, --version and --diagnose (and "--", which ends the
// options) off the front of the command line, leaving argv[0] and the
// door's own arguments; `diagnose` says whether --diagnose was there.
// Returns the status to exit with when the door is not to run (its usage
// or version printed, or an option it does not know), else -1.
int take_door_options(int& argc, char**& argv, bool& diagnose);

// The kit's version, as --version gives it ("1.1.0").
const char* quellix_version();

}  // namespace host
