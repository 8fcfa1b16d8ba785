// Wiring between the PC model's own files; not for the door kit or host.
#pragma once

#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

// The machine's state, for the platform's own files (machine.h says which
// of them writes which part).
extern Machine g_machine;

void reset_memory();
void reset_ports();
void reset_interrupts();
void reset_bios_video();
void reset_bios_keyboard();
void reset_dos_services();
void reset_dos_stdio();
void reset_dos_files();
// Until install_fossil(), interrupt 0x14 takes no short way.
void reset_fossil();
// The entry points' schedule from the wiring's clock (scheduler.cpp); the
// tick count once memory is reset.
void reset_scheduler();
void start_tick_count();
// Ends the program as a served termination request asks (machine.cpp).
void serve_termination_request();

// The two 8259s (pic.cpp): power-on state and their ports claimed.
void reset_pics();
// The highest-priority line that may be served now, marked in service as
// the processor's acknowledge does; -1 when none.
int acknowledge_interrupt();
// Whether the door is to be interrupted: an unmasked line asks (into
// bus::lines_asking) while the interrupt flag is set.
void update_interrupt_due();

// Hands every COM port's queued output to the host (before any wait).
void send_queued_line_output();
// Whether every COM port's line wakes an idle wait by itself (a descriptor
// for its news, nothing left to send, no modem line that changes unseen).
bool lines_wake_waits();
// The descriptors of lines holding output the host could not take yet,
// into `fds` (cleared first): an idle wait also ends when one can take more.
void held_output_fds(std::vector<int>& fds);
// Runs the handlers of pending hardware interrupts while the flag allows.
void deliver_interrupts();
// Set while a delivery pass may find something to deliver; entry points with
// nothing pending skip the pass.
inline bool& g_interrupt_due = bus::interrupt_due;
// The entry point on the way out of a software interrupt: delivers what the
// service raised, but leaves the clock and the host polls to the entry on
// the way in, so a service always sees the input polled just before it.
void leave_service();

// A vector as (segment << 16) | offset.
inline std::uint32_t vector_word(int intno) { return bus::vector_at(intno); }
VideoState current_video_state();
// Writes a vector without running the entry-point service.
void set_vector_raw(int intno, far_address address);
// True once the program has started to end (exit procedures running).
bool exiting();

}  // namespace pc
