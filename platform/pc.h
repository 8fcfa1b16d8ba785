// The PC the door kit runs on: registers and software interrupts, I/O ports,
// real-mode memory, the interrupt vector table and flag, timing and program
// exit. Everything here is a model (see machine.h for how it reaches Linux);
// the door kit's parts are written against these calls as against a real PC.
#pragma once

#include <cstddef>
#include <cstdint>

// Register file for int86(). Byte registers overlay the word registers in
// little-endian order, so h.al is the low byte of x.ax.
struct WORDREGS {
  std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
  std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
  WORDREGS x;
  BYTEREGS h;
};
struct SREGS {
  std::uint16_t es, cs, ss, ds;
};

constexpr std::uint16_t FLAG_CARRY = 0x0001;
constexpr std::uint16_t FLAG_ZERO = 0x0040;

// Software interrupt: runs the service whose entry the vector table holds for
// `intno` and copies the resulting registers to `out`. Returns out->x.ax.
// int86() makes interrupt 0x10's cursor calls (functions 2 and 3) and the
// FOSSIL's status and send calls (0x14, functions 3 and 1) in one step
// where the vector leads to the machine's own service (platform/README.md,
// "steady calls"): the registers, the entry countdown and what a program's
// own handler sees are as the interrupt would leave them.
inline int int86(int intno, REGS* in, REGS* out);
int int86x(int intno, REGS* in, REGS* out, SREGS* segs);

// The cursor of page 0 (0-based) where the vector leads to the BIOS's own
// video service; an entry point. False, with nothing read, while a program
// holds the vector: for output that writes video memory itself only while
// nobody watches the cursor calls it stands for.
bool bios_cursor_read(std::uint8_t& row, std::uint8_t& column);

// Interrupt 0x14's status call (AH = `function` 3) or send call (AH = 1,
// the byte in `al`) for FOSSIL port `dx` in their common case, without the
// interrupt: where the vector leads to the FOSSIL's own entry, the entry
// point is not due for its full pass, and the driver answers from what it
// keeps (nothing received, the modem lines up as last seen, room for the
// byte), `ax` as the call leaves AX and true. Otherwise false with nothing
// done, and the caller makes the interrupt. int86() tries it first.
bool fossil_call_steady(std::uint8_t function, std::uint8_t al, std::uint16_t dx, std::uint16_t& ax);

// I/O ports, dispatched to the modelled devices. Unclaimed ports read 0xFF.
// Each access is a platform entry point (after a read, before a write).
inline std::uint8_t inportb(std::uint16_t port);
inline void outportb(std::uint16_t port, std::uint8_t value);
// The accesses a polled driver makes to send one byte through the UART at
// `base`, in one call: the modem control register read and written back
// with `mcr_bits` set, the modem status read for CTS when `needs_cts`, the
// line status read for an empty holding register, interrupts off, the byte
// to the holding register, interrupts on. Made only where each access would
// be served without its register's routine, CTS and the empty register are
// there, and none of the entry points among them is due for its full pass:
// everything then ends as the accesses would have left it. Otherwise false
// with nothing done, and the caller makes the accesses.
inline bool uart_send_steady(std::uint16_t base, std::uint8_t byte, std::uint8_t mcr_bits, bool needs_cts);

// Real-mode memory (1 MiB plus the high memory area's first bytes).
void* MK_FP(std::uint16_t segment, std::uint16_t offset);
std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset);
std::uint16_t peek(std::uint16_t segment, std::uint16_t offset);
void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
void poke(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);

// Interrupt routines. A C++ routine installed with setvect() is given an
// entry address in the model's memory; getvect() returns the far address the
// vector holds, which can be put back with setvect() or read through MK_FP.
using interrupt_routine = void (*)();
struct far_address {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const far_address&, const far_address&) = default;
};
far_address getvect(int intno);
void setvect(int intno, interrupt_routine routine);
void setvect(int intno, far_address address);
inline bool is_null(far_address a) { return a.segment == 0 && a.offset == 0; }

// The interrupt flag. Hardware interrupts are delivered on the door's own
// thread at platform entry points while the flag is set.
inline void disable();
inline void enable();

// Timing.
void delay(unsigned milliseconds);
struct dostime_t {
  std::uint8_t hour, minute, second, hsecond;
};
void dos_gettime(dostime_t* t);
// Timer ticks since the program started (18.2 per second), 32 bits.
std::uint32_t biostime_ticks();
// Seconds since 1970-01-01 00:00 UTC by the machine's clock. A DOS PC kept
// only the local time; a board's deadline is a moment, whatever the zone.
std::int64_t utc_time();

// A line a board opened itself and hands over by number, as DOOR32.SYS
// does: COM `port` takes it over when the program raises DTR there, and it
// speaks telnet when the board's caller came in over telnet. A board may
// also hand over the program's own standard input and output, or name a
// serial device.
enum class HandedOverKind { serial, telnet, stdio, device };
void hand_over_line(int port, std::int32_t handle, HandedOverKind kind);
void hand_over_device(int port, const char* path);

// The program has begun to end: a request to end (a signal) was served,
// dos_exit() ran, or the door kit announced the end of the session. From
// then on output that cannot leave gets a short grace and no more, so a
// caller who reads nothing cannot hold the end. dos_exit() calls
// begin_program_end() itself.
constexpr unsigned PROGRAM_END_GRACE_MS = 500;
void begin_program_end();
bool program_ending();
// Whether the program began to end longer ago than that grace.
bool program_end_overdue();

// Program exit. dos_exit() runs the exit procedures registered so far (last
// registered first, each exactly once) and ends the program with the low
// eight bits of `status`. Inside the model "ending" unwinds to run_program().
[[noreturn]] void dos_exit(int status);
// As dos_exit(), with `message` written to DOS standard output once the exit
// procedures have run: a start-up error they would clear from the screen
// stays readable after the program has ended.
[[noreturn]] void dos_exit_with_message(int status, const char* message);
int dos_atexit(void (*procedure)());

struct ProgramExit {
  int status;
};

// Runs a program entry as DOS would: a return from `entry` is a normal exit
// with that value. Returns the DOS exit status (0-255).
int run_program(int (*entry)(int, char**), int argc, char** argv);

// A platform entry point with nothing else to do: refreshes the tick count,
// polls the host, delivers pending interrupts. Every call above does this.
void platform_service();
// The door has nothing to do until input arrives: waits (without burning the
// processor) until host input may be there or a short bound has passed.
void platform_idle();
// The program is about to wait outside the PC (for a lock of a shared
// file, say): what the lines hold goes out now, and the displays show the
// screen as it is, instead of at the next wait.
void platform_flush();
// Nothing the door watches changes before the time of day reaches `until`
// (whole seconds; null: no such moment), unless input arrives: its idle
// waits may last until then instead of a short bound. A door sets it just
// before it idles and clears it just after.
void platform_idle_deadline(const dostime_t* until);
// Descriptors of the program's own (a door's sockets) that also end its
// next idle wait as soon as one has something to read; like the deadline,
// set just before the door idles and serving that one wait. At most 8.
void platform_idle_handles(const int* handles, int count);

#include "platform/port_bus.h"
#include "platform/bios_calls.h"
