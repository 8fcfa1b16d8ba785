// The narrow interfaces through which the PC model reaches the outside world.
// host/ implements them for Linux (terminal, SDL window, sockets, clocks);
// tests implement them with fakes. Nothing in the door kit's parts includes
// this header: they see only the PC (pc.h, dos.h, bios.h).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace pc {

class Line;

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t monotonic_us() = 0;
  virtual TimeOfDay time_of_day() = 0;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t utc_seconds() = 0;
  virtual void sleep_us(std::uint64_t us) = 0;
  // A clock a test moves takes a pause of the program (delay()) by moving
  // on at once; true when it did, false for a clock that must be waited on.
  virtual bool pause_us(std::uint64_t us) {
    (void)us;
    return false;
  }
};

// What the sysop's display shows: the text page or the graphics screen.
struct VideoState {
  int mode = 3;                     // BIOS video mode
  bool graphics = false;            // mode 0x10 (EGA 640 x 350)
  const std::uint8_t* text = nullptr;  // 4000 bytes of the displayed text page
  int cursor_row = 0, cursor_column = 0;  // 0-based
  bool cursor_visible = true;
  bool blink = true;                // attribute bit 7 blinks (else bright bg)
  bool monochrome = false;          // mode 7
};

class Display {
 public:
  virtual ~Display() = default;
  // Called at refresh points (coalesced, a few dozen times a second at most,
  // and always before the program ends). Implementations draw changed cells.
  virtual void present(const VideoState& state) = 0;
};

// A source of local keys; pushes BIOS (scan << 8 | char) words with
// bios_keyboard_push() when polled.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual void poll() = 0;
  // True while the source holds something that resolves with time, not
  // with input (an ESC that may begin a sequence, a picture held back by
  // the frame rate): the door must poll it again soon.
  virtual bool needs_poll_soon() const { return false; }
};

// The program's standard streams when there is no terminal (headless).
class StandardStreams {
 public:
  virtual ~StandardStreams() = default;
  virtual void write(const char* data, std::size_t size) = 0;
  // Next byte of standard input, -1 when none is there now, -2 at its end.
  virtual int read_byte() = 0;
};

// Waits for host input: the descriptors of every input source plus a bound.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void wait(const std::vector<int>& fds, unsigned max_ms) = 0;
  // As wait(), and also ends when one of `writable_fds` can take more bytes:
  // a line whose host was full then takes its held output at once, not at
  // the end of the bound.
  virtual void wait_or_writable(const std::vector<int>& fds, const std::vector<int>& writable_fds, unsigned max_ms) {
    (void)writable_fds;
    wait(fds, max_ms);
  }
};

// The terminal the sysop sits at: handed to a shell and back, restored at exit.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual void suspend() = 0;   // normal mode, for a child program
  virtual void resume() = 0;    // back to the door's screen
  virtual void shutdown() = 0;  // restore for good; last screen stays visible
};

// The machine's state comes in four parts, each with one owner.

// 1. The wiring: which host parts stand behind the PC. Whoever builds the
// machine (host/wiring/, a test's FakeMachine, the tools' OfflineMachine)
// fills it in and hands it to reset_machine(); nobody writes it after that.
// Its lists are what the run starts with: displays, key sources, pollers
// and descriptors that come or go later do so through the calls of part 3.
struct Wiring {
  Clock* clock = nullptr;
  Waiter* waiter = nullptr;
  StandardStreams* streams = nullptr;  // headless standard streams, or null
  Terminal* terminal = nullptr;        // null when headless
  std::vector<Display*> displays;
  std::vector<KeySource*> key_sources;
  // Device polls run at platform entry points (at most every millisecond)
  // and whenever the door idles.
  std::vector<std::function<void()>> pollers;
  std::vector<int> wait_fds;  // descriptors that end an idle wait
  std::string adapter = "vga";  // vga, ega, cga, mda
  bool terminal_console = false;  // DOS stdout goes through the local screen
  // Longest idle wait. Every input source with a descriptor ends a wait at
  // once; the bound only matters for sources that must be polled (the
  // graphics window), and a long one keeps many idle doors cheap.
  unsigned idle_bound_ms = 100;
  // Longest wait while the door has said when it next needs to run
  // (platform_idle_deadline) and every source of news wakes the wait by
  // itself. 0: never longer than idle_bound_ms.
  unsigned deadline_bound_ms = 0;
  int initial_video_mode = -1;  // -1: 3 on colour adapters, 7 on MDA
  // Runs the command interpreter for the DOS shell; null: none available.
  std::function<int()> run_shell;
  // Asked for a line when the program raises DTR on COM `number` with
  // nothing plugged in: a board can hand over its caller's line only once the
  // door has read which one it is. Null, or a null result: the port stays
  // empty. The line stays owned by whoever returned it.
  std::function<Line*(int number)> plug_in_line;
  // The folder of the node's drop file where the board named it when it
  // started the door; empty: the configuration's (see dos_drop_folder()).
  std::string drop_folder;
  // The host folder each DOS drive letter (A: first) stands for; empty: /.
  std::array<std::string, 26> drive_roots;
  // Graphics start-up fails on purpose (the RIPscrip emulator's error path).
  bool graphics_fail = false;
  // Why the line a drop file hands over (hand_over_line, hand_over_device)
  // cannot be opened ("descriptor 9 is not open"), or "" when it can; null:
  // it is not checked before it is opened.
  std::function<std::string()> handed_over_line_problem;
  // Outside values and host services behind platform/outside.h.
  std::string bbsdev_drop_file;  // BBSDEV_DRP; "": none
  bool (*utf8_to_cp437)(const char* text, std::size_t size, std::string& cp437) = nullptr;
  // The drop file's word on the caller's character set for COM `port`
  // (true: UTF-8); null: lines keep what their wiring says.
  std::function<void(int port, bool utf8)> caller_charset;
  // The caller's window as the board's environment gives it (LINES and
  // COLUMNS), for lines that cannot tell; 0: not given.
  int environment_rows = 0, environment_columns = 0;
  // --diagnose: the door reports how it would start and starts no session;
  // the lines stand for their wiring without being opened.
  bool diagnosing = false;
  // Facts about COM `port` for that report: which line it is, why, whether
  // it is open, its character set.
  std::function<std::vector<std::string>(int port)> describe_com_port;
  // Writes a line to the host's log (standard error); null: dropped.
  std::function<void(const char* message)> host_warning;
};

// 2. Test settings: what the modelled DOS and multitaskers answer, of which
// Linux has none. The wiring leaves them as they are; a test sets them
// before reset_machine() or through test_settings() while the door runs.
// The platform spends the heap budget and keeps the record of releases.
struct TestSettings {
  int dos_version_major = 6, dos_version_minor = 22;
  int desqview_version = -1;            // -1: not present
  std::uint8_t windows_1600_answer = 0;  // AL of interrupt 0x2F, AX 0x1600
  // Bytes the program's heap can still give; negative: as much as asked.
  long long heap_bytes_left = -1;
  // Every multitasker release call: (interrupt << 16) | AX.
  std::vector<std::uint32_t> multitasker_calls;
};

// What the program was handed by hand_over_line(); port 0: nothing.
struct HandedOverLine {
  int port = 0;
  std::int32_t handle = -1;
  HandedOverKind kind = HandedOverKind::serial;
  std::string device;  // HandedOverKind::device
};

// 3. Run-time state: the platform's own, started from the wiring by
// reset_machine(). Host parts change it only through the calls below, on
// the door's thread, each for what it has itself plugged in.
struct RunState {
  std::vector<Display*> displays;
  std::vector<KeySource*> key_sources;
  std::vector<std::function<void()>> pollers;
  std::vector<int> wait_fds;
  // Set by a poller that is not settled yet (it waits for something that
  // comes with time, not with input): the next idle wait stays short.
  bool poll_soon = false;
  // Longest idle wait a presenter asked for while it draws with time; 0: none.
  unsigned idle_limit_ms = 0;
  // What the sysop's screen shows over its last row ("COM1: waiting for a
  // caller on ..."); empty: nothing.
  std::string sysop_notice;
  // DOS standard output goes through the local screen: the wiring's
  // terminal_console, or a headless door while an attached sysop has the
  // keyboard.
  bool standard_output_on_screen = false;
  HandedOverLine handed_over_line;
};

void add_display(Display* display);
void remove_display(Display* display);
void add_key_source(KeySource* source);
void remove_key_source(KeySource* source);
void add_poller(std::function<void()> poller);
// Each add is undone by one remove of the same descriptor.
void add_wait_fd(int fd);
void remove_wait_fd(int fd);
// The poller that calls it is not settled: the next idle wait stays short.
void poll_again_soon();
// Idle waits last at most `ms` and never until a deadline, for a presenter
// that holds back a picture for its frame rate; 0 lifts the limit.
void limit_idle_waits(unsigned ms);
void set_sysop_notice(std::string notice);
void show_standard_output_on_screen(bool on);

// 4. Signal flags: written by the host's handler of a request to end
// (SIGTERM, SIGHUP, SIGINT) through request_termination(), served and
// cleared by the platform at its next entry point.
struct SignalFlags {
  // 1: end through the exit procedures; 2: at once, past them (asked again).
  std::atomic<int> termination_requested{0};
};
static_assert(std::atomic<int>::is_always_lock_free, "the flags are stored from a signal handler");

// Asks the program to end with status 0; safe in a signal handler.
void request_termination(bool at_once);
bool termination_requested();

struct Machine {
  Wiring wiring;
  TestSettings settings;
  RunState run;
  SignalFlags signals;
};

// Every part, to read; each is written only as its comment says.
const Machine& machine();
TestSettings& test_settings();

// Resets the whole PC model to power-on state with the given wiring (tests
// use fakes; host::run_door() builds the real one). Keeps ownership with
// the caller.
void reset_machine(const Wiring& wiring, const TestSettings& settings = {});

// Sends the next entry point through its full pass: interrupt delivery, and
// a termination_requested set just before. Safe in a signal handler.
void serve_next_entry();

// Pushes every display's view of the current screen now.
void refresh_displays();
// For a host part that waits inside a device access (a line waiting for its
// caller): polls the key sources and pollers (the sysop's socket among
// them) and refreshes the displays, as an idle wait would.
void serve_host_while_waiting();

// Runs exit-time host clean-up (terminal restore) exactly once; also called
// from crash-signal handlers, so it must be safe to call at any time.
void shutdown_host();

}  // namespace pc
