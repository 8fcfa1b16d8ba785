// Wiring between the PC model's own files; not for the door kit or host.
#pragma once

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

void reset_memory();
void reset_ports();
void reset_interrupts();
void reset_bios_video();
void reset_bios_keyboard();
void reset_dos_services();
void reset_dos_stdio();
void reset_dos_files();

// Hands every COM port's queued output to the host (before any wait).
void send_queued_line_output();
// Whether every COM port's line wakes an idle wait by itself (a descriptor
// for its news, nothing left to send, no modem line that changes unseen).
bool lines_wake_waits();
// Runs the handlers of pending hardware interrupts while the flag allows.
void deliver_interrupts();
VideoState current_video_state();
// Writes a vector without running the entry-point service.
void set_vector_raw(int intno, far_address address);
// True once the program has started to end (exit procedures running).
bool exiting();

}  // namespace pc
