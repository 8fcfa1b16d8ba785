// A program the door starts (the sysop's shell) as a process of its own.
#pragma once

namespace host {

// In the forked child, before exec: only standard input, output and error
// stay open, whatever else the door or the program that started it had
// open (a caller's socket above all), and the signals the door ignores are
// the defaults again, as a login would leave them.
void prepare_child_program();

}  // namespace host
