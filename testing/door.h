// A door under test: started as its own process with a scripted caller on
// the kind of line a board hands over, the caller's screen drawn as their
// terminal draws it, the sysop's screen when one attaches, and a clock the
// test moves. Every wait ends as soon as what it waits for is there; a wait
// that fails reports what went wrong with the screens and the door's end,
// and writes the session's recording.
//
//   doortest::Door door(doortest::program("./hello_door"));
//   door.wait_for_text("What would you wish for?");
//   door.type("a pony\r");
//   door.press(doortest::Key::Enter);
//   EXPECT_EQ(door.wait_for_exit().code, 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/drop_files.h"
#include "testing/keys.h"
#include "testing/screen.h"

namespace doortest {

using namespace std::chrono_literals;

// How the caller reaches the door, as boards hand a caller over.
enum class LineKind {
  raw_socket,        // a TCP socket on descriptor 3 (fd:3), no telnet
  telnet_socket,     // the same, speaking telnet: the door negotiates, the caller reports its window
  pty_raw,           // a pty as standard input and output, raw
  pty_cooked,        // the same, cooked as a login has it (ECHO, ICANON, ONLCR)
  stdio,             // two pipes as standard input and output
  connect_back_tcp,  // the test listens on loopback, the door connects (tcp:HOST:PORT)
  connect_back_unix, // the same on a Unix-domain socket (unix:PATH)
  listening_telnet,  // the door listens on loopback (tcp-listen), the caller connects
  listening_raw,     // the same without telnet (tcp-listen:...,raw)
  // An rlogin caller of quellix-serve, as a board's gateway calls: the
  // server starts the door (a program) for the call, on the caller's socket
  // with a BBSDEV.DRP of its own; the caller's name is the handshake's
  // (DoorOptions::rlogin), and the window size the client's message.
  rlogin,
  websocket,  // the door listens on ws-listen, the caller a board's web terminal: telnet in binary frames
  web_page,   // the same in the door's own page's framing: a UTF-8 terminal, its size the page's
};
std::string_view line_kind_name(LineKind kind);

// What an rlogin caller's client says in its handshake (the rlogin kind).
struct RloginCall {
  std::string client_user = "jane";
  // The handle, or "[TAG]handle", the tag naming the board.
  std::string server_user = "Jane Caller";
  // Empty: "ansi/38400" for a code page 437 terminal, "xterm-utf8/38400"
  // for a UTF-8 one.
  std::string terminal;
};

// The caller's terminal.
struct CallerTerminal {
  Charset charset = Charset::cp437;
  int rows = 25, columns = 80;
  BackspaceSends backspace = BackspaceSends::del;
};

// What a test starts: the door and how it is called. Chain the setters:
//   doortest::program("./hello_door").line(doortest::LineKind::raw_socket)
class DoorOptions {
 public:
  DoorOptions() = default;
  // A program with its arguments (after the configuration file's path).
  DoorOptions& program(std::string path, std::vector<std::string> arguments = {});
  // An entry function the kit runs in a child process of the test, as
  // main() would through host::run_door.
  DoorOptions& entry(std::function<int(int, char**)> entry, std::vector<std::string> arguments = {});
  // The configuration written into the door's folder and named as the first
  // argument; an empty drop folder is the one the kit writes the drop file
  // into, an empty board type the drop file's. no_config(): the arguments
  // are the test's alone.
  DoorOptions& config(DoorConfig config);
  DoorOptions& no_config();
  // The drop file (DOOR.SYS for Jane Caller unless set); no_drop(): none.
  DoorOptions& drop(DropFile drop);
  DoorOptions& no_drop();
  // LOCAL after the configuration: the sysop logs on at the keyboard.
  DoorOptions& local();
  DoorOptions& line(LineKind kind);
  // The rlogin kind: the handshake, and quellix-serve's own options beyond
  // those the kit gives it (the board and sysop names of the configuration,
  // one node, the caller's character set).
  DoorOptions& rlogin(RloginCall call);
  DoorOptions& serve_options(std::vector<std::string> options);
  DoorOptions& caller(CallerTerminal terminal);
  DoorOptions& charset(Charset charset);
  DoorOptions& size(int rows, int columns);
  // The door's current folder; unset: a private folder of its own.
  DoorOptions& folder(std::string folder);
  // Set last, so it wins over the kit's own DOORKIT_* wiring.
  DoorOptions& env(std::string name, std::string value);
  // The machine's clock instead of the test's (see TestClock).
  DoorOptions& real_clock();
  DoorOptions& start_time(int hour, int minute, int second);
  // How long a wait waits when the test names no time (5 s).
  DoorOptions& timeout(std::chrono::milliseconds timeout);

  const std::optional<DropFile>& drop_file() const { return drop_; }
  LineKind line_kind() const { return line_; }
  const CallerTerminal& caller_terminal() const { return caller_; }

 private:
  friend class Door;
  friend class Nodes;
  std::string program_;
  std::vector<std::string> arguments_;
  std::function<int(int, char**)> entry_;
  std::optional<DoorConfig> config_ = DoorConfig();
  std::optional<DropFile> drop_ = DropFile::door_sys();
  bool local_ = false;
  LineKind line_ = LineKind::telnet_socket;
  RloginCall rlogin_;
  std::vector<std::string> serve_options_;
  CallerTerminal caller_;
  std::string folder_;
  Environment environment_;
  bool fake_clock_ = true;
  int start_hour_ = 12, start_minute_ = 0, start_second_ = 0;
  std::chrono::milliseconds timeout_ = 5s;
};

inline DoorOptions program(std::string path, std::vector<std::string> arguments = {}) {
  return DoorOptions().program(std::move(path), std::move(arguments));
}
inline DoorOptions entry(std::function<int(int, char**)> function, std::vector<std::string> arguments = {}) {
  return DoorOptions().entry(std::move(function), std::move(arguments));
}

// How a door ended.
struct Exit {
  enum class How { running, exited, signalled };
  How how = How::running;
  int code = -1;   // exited: the status
  int signal = 0;  // signalled: the signal
  bool exited_with(int status) const { return how == How::exited && code == status; }
  std::string text() const;
};

class Door;

// The door's time while fake_clock is on: it starts at the options' time of
// day and runs with the machine's, and the test moves it on at will. The
// kit's own pauses (delay(): the exit procedure's second, the second before
// a time-out notice, a modem string's pauses) move it on instead of waiting.
class TestClock {
 public:
  TestClock(int hour, int minute, int second);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;
  bool ready() const { return shared_ != nullptr; }
  void advance(std::chrono::microseconds by);
  void advance_minutes(int minutes) { advance(std::chrono::minutes(minutes)); }
  // How far the door's time is ahead of the machine's.
  std::chrono::microseconds ahead() const;
  void set_time_of_day(int hour, int minute, int second);
  // The descriptors a door is handed: the clock and its wake-up.
  int clock_fd() const { return clock_fd_; }
  int wake_fd() const { return wake_fd_; }

 private:
  int clock_fd_ = -1, wake_fd_ = -1;
  void* shared_ = nullptr;
};

// The sysop at the door's local keyboard and screen: a terminal of the
// test's own attached to the running door (as quellix-sysop attach does).
class Sysop {
 public:
  const Screen& screen() const { return screen_; }
  // The two rows of the status line.
  std::string status_line() const;
  void type(std::string_view text);
  void press(Key key, int times = 1);
  void press_alt(char letter);
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = 0ms);

 private:
  friend class Door;
  Sysop(Door& door, int master) : door_(door), master_(master), screen_(25, 80, Charset::utf8) {}
  Door& door_;
  int master_;
  Screen screen_;
};

class Door {
 public:
  explicit Door(DoorOptions options);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // False when the door could not be started; why() says why.
  bool started() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  pid_t pid() const { return pid_; }
  const DoorOptions& options() const { return options_; }
  // The door's private folder and the drop file's folder in it.
  const std::string& folder() const { return folder_; }
  std::string drop_folder() const { return folder_ + "/node"; }

  // The caller.
  const Screen& screen() const { return *screen_; }
  // Text as the caller types it (UTF-8; a code page 437 caller's terminal
  // sends each character as its byte); "\r" is Enter.
  void type(std::string_view text);
  void press(Key key, int times = 1);
  // Bytes on the line exactly as given, not telnet-escaped.
  void send_raw(std::string_view bytes);
  // The caller's window changes size.
  void resize(int rows, int columns);
  // The caller hangs up.
  void hang_up();
  // Everything the caller has received (telnet commands taken out).
  const std::string& received() const { return received_; }

  // The local keyboard of a headless door (its standard input): what the
  // sysop types at a local logon.
  void type_local(std::string_view text);
  // The sysop's side, attached on first use.
  Sysop& sysop();
  TestClock& clock();
  // What the door wrote on its standard output and error (not the caller's);
  // code page 437, as the door runs in the C locale unless the test sets one;
  // on the rlogin kind quellix-serve's log, each of the door's lines in it
  // as "node 1: ...".
  const std::string& messages() const { return messages_; }

  // Waits, each until `timeout` (0: the options' timeout). False, reported,
  // when it fails; the door's end fails a wait at once.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = 0ms);
  bool wait_for_cursor(int row, int column, std::chrono::milliseconds timeout = 0ms);
  bool wait_for_message(std::string_view text, std::chrono::milliseconds timeout = 0ms);
  bool wait_until(const std::function<bool()>& ready, std::string_view what, std::chrono::milliseconds timeout = 0ms);
  // The door's end; Exit::How::running (reported) after the timeout. On
  // the rlogin kind it is what quellix-serve logs.
  Exit wait_for_exit(std::chrono::milliseconds timeout = 0ms);
  // Without waiting.
  Exit exit_now();
  void signal(int signal);

  // Compares the caller's screen with a golden file (see golden.h);
  // DOORTEST_UPDATE_GOLDEN=1 writes the file instead.
  bool matches_golden(const std::string& path);
  // The RIPscrip screen of everything the caller received, drawn by
  // quellix-render, against a golden PNG.
  bool matches_golden_rip(const std::string& path);

  // The caller's session as an asciicast v2 recording.
  std::string recording() const;
  // Writes it beside the test's output (DOORTEST_OUTPUT_DIR, else the
  // current folder); its path, empty when it could not be written.
  std::string save_recording();
  // Reports a failure of this door's test: the message, the screens, the
  // door's end and messages, and the recording's path.
  void fail(const std::string& what);
  // Whether a failure of this door's was reported.
  bool reported() const { return reported_; }

 private:
  friend class Sysop;
  struct Line;
  bool start();
  bool spawn(const std::vector<std::string>& argv, const Environment& env, int stdin_fd, int stdout_fd, int stderr_fd,
             int line_fd, int ctty_fd);
  void pump(std::chrono::steady_clock::time_point until);
  void read_caller();
  void flush_caller();
  void queue_for_caller(std::string_view bytes);
  void reap(bool block);
  void take_last_output();
  void call_listening_door();
  void call_server();
  void read_server_log(std::string_view got);
  std::string websocket_arrived(std::string_view bytes);
  std::string framed_for_caller(std::string_view bytes) const;
  std::chrono::milliseconds timeout_or_default(std::chrono::milliseconds t) const;
  void attach_sysop();

  DoorOptions options_;
  std::string why_;
  std::string folder_;
  bool own_folder_ = false;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  pid_t server_pid_ = -1;     // the rlogin kind: quellix-serve, which starts the door
  std::string server_line_;   // its log's unfinished line
  Exit exit_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<Line> line_;
  std::unique_ptr<TestClock> clock_;
  std::unique_ptr<Sysop> sysop_;
  int sysop_master_ = -1;
  int attach_fd_ = -1;     // the sysop's connection to the door
  std::string attach_answer_;
  int socket_watch_ = -1;  // inotify on the sysop's socket folder
  int keyboard_fd_ = -1;   // the door's standard input, for type_local
  int messages_fd_ = -1;
  std::string messages_;
  std::string received_;
  std::vector<std::pair<std::uint64_t, std::string>> events_;
  std::size_t recorded_bytes_ = 0;
  std::chrono::steady_clock::time_point started_at_;
  bool reported_ = false;
  // The running wait's condition, and whether it held on a screen that was
  // cleared before the wait looked.
  const std::function<bool()>* waiting_for_ = nullptr;
  bool seen_ = false;
  // The running wait tries again within a millisecond, not at its next event.
  bool retry_soon_ = false;
};

// quellix-serve for the rlogin kind: QUELLIX_SERVE when set, else the one
// installed with the kit (its CMake package names it), else on PATH.
void set_serve_program(std::string path);
#ifdef QUELLIX_SERVE_PROGRAM
namespace door_detail {
inline const bool serve_program_named = (set_serve_program(QUELLIX_SERVE_PROGRAM), true);
}  // namespace door_detail
#endif

// Where the kit's failures go: standard error until set (the GoogleTest
// helpers make them test failures).
void set_failure_reporter(std::function<void(const std::string&)> reporter);
// The name the next recordings are saved under (the GoogleTest fixture
// uses the test's name); a number follows for each door after the first.
void set_recording_name(std::string name);

}  // namespace doortest
