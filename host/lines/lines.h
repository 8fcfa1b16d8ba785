// The Linux lines a COM port or the FOSSIL can be wired to: a TCP caller
// (listening or connecting), an inherited descriptor or standard input and
// output, a pty, a serial device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/filters/charset_filter.h"
#include "host/filters/line_filter.h"
#include "host/filters/telnet.h"
#include "host/lines/web_caller.h"
#include "platform/graphics.h"
#include "platform/line.h"

struct stat;

namespace host {

// A line over one or two descriptors (the same one for a socket). Its
// descriptor numbers stay the same for its whole life, so they can be
// registered for idle waits once; a line that has lost its caller parks a
// never-ready descriptor on them.
class FdLine : public pc::Line {
 public:
  FdLine(int read_fd, int write_fd, bool connected, bool telnet, bool owns_fds);
  ~FdLine() override;

  std::size_t read(std::uint8_t* buffer, std::size_t size) override;
  std::size_t write(const std::uint8_t* data, std::size_t size) override;
  bool can_accept() override;
  bool carrier() override { return connected_; }
  void set_dtr(bool on) override;
  void poll() override;
  void send_queued() override { flush(); }
  bool holds_output() const override { return queued() > 0; }
  int wait_fd() const override { return read_fd_; }
  int output_wait_fd() const override { return connected_ && !given_up_ && queued() > 0 ? write_fd_ : -1; }
  // What the telnet client reported, else a terminal's window (a pty a
  // board sized to its caller): read when the line takes the terminal, and
  // again after each SIGWINCH.
  bool caller_size(int& rows, int& columns) const override;

  // A caller's terminal (stdio or fd:N on a pty) is raw while the line has
  // it, and as it was once the line lets go of it.
  void take_terminal();
  // Whether the line is a terminal the door made raw (stdio or fd:N on a pty).
  bool on_terminal() const { return !raw_fds_.empty(); }
  // Speaks telnet from here on, on a connection whose opening negotiation
  // somebody else has done.
  void continue_telnet() {
    take_lent();  // written before, so not encoded
    telnet_on_ = true;
    telnet_.opening_agreed();
  }

  // The telnet codec (in use only on a telnet line).
  Telnet& telnet() { return telnet_; }
  const Telnet& telnet() const { return telnet_; }
  // What the sysop's screen says while the line waits for its caller.
  void set_waiting_notice(std::string notice) { waiting_notice_ = std::move(notice); }

  // Waits at most `ms` for the queued output to leave; false if some is left.
  bool flush_for(unsigned ms);
  std::size_t queued() const {
    return out_.size() - out_pos_ + static_cast<std::size_t>(lent_next - lent_) + wire_.size() - wire_pos_;
  }

  static constexpr std::size_t OUTPUT_LIMIT = 16384;

 protected:
  // Called when DTR rises while nobody is connected: a listening line or a
  // pty waits here for its caller. Returns with connected_ set on success.
  virtual void answer() {}
  // A caller has arrived on `fd`, which takes over the line's descriptor.
  void connected_on(int fd);
  void lose_carrier();
  bool is_socket() const { return socket_; }

  // A line whose caller's bytes travel inside frames (a WebSocket) sets
  // `framed_`: what is queued is wrapped as it is sent, and what is read is
  // unwrapped before anything else sees it. Frames of the line's own (a
  // protocol's answers) go straight to `wire`, which is sent first.
  bool framed_ = false;
  // Wraps queued bytes into frames on `wire`; false keeps them queued.
  virtual bool wrap(const char* data, std::size_t size, std::string& wire) {
    wire.append(data, size);
    return true;
  }
  // The caller's bytes in `raw`, no more of them than it holds; false once
  // the connection is over (what `wire` holds then still goes out).
  virtual bool unwrap(const std::uint8_t* raw, std::size_t size, std::string& data, std::string& wire) {
    data.append(reinterpret_cast<const char*>(raw), size);
    return true;
  }
  std::string& wire() { return wire_; }

  int read_fd_;
  int write_fd_;
  bool connected_;
  bool telnet_on_;
  Telnet telnet_;

 private:
  void flush();
  void queue(const std::uint8_t* data, std::size_t size);
  // Lends room to the UART where write() would take single bytes straight
  // into the queue, and takes back what was stored there.
  void lend();
  void take_lent();
  void drop_lent() { lent_next = lent_end = lent_; }

  void give_back_terminal();
  // Once the program is ending, output that has not moved for the end's
  // grace is given up, and so is everything after it.
  bool output_given_up();

  static constexpr std::uint64_t QUIET_NS = 100'000;
  static constexpr unsigned QUIET_LOOKS_SKIPPED = 255;

  bool owns_fds_;
  bool socket_ = false;
  std::vector<int> raw_fds_;
  std::uint64_t quiet_since_ns_ = 0;  // 0: the last look found input
  std::string waiting_notice_;
  bool answered_ = false;
  std::string out_;
  std::size_t out_pos_ = 0;
  std::string wire_;  // framed bytes, sent before out_
  std::size_t wire_pos_ = 0;
  static constexpr std::size_t SEND_AT = 4096;  // queued bytes that are sent at once
  // Room lent for bytes one at a time, sent when it is full: a door that
  // sends fast spends more on each send than on the bytes it carries.
  static constexpr std::size_t LENT_ROOM = 16384;
  std::uint8_t lent_[LENT_ROOM];
  bool given_up_ = false;
  bool moved_ = false;                // output left since the last look
  // The terminal's window as last read, and the SIGWINCH count then.
  mutable int window_rows_ = 0, window_columns_ = 0;
  mutable unsigned window_changes_seen_ = 0;
  std::uint64_t stalled_since_ns_ = 0;
};

// What the wiring gives a line it opens beyond the line's own value.
struct LineDefaults {
  Charset charset = Charset::Cp437;  // where the value has no charset= option
  std::string record_file;           // the session is recorded there; empty: not
  std::uint64_t record_limit_bytes = 0;  // where it ends; 0: the recording's default
};

// Opens the line a wiring value names:
//   tcp-listen:[HOST:]PORT   wait for one caller (telnet unless ",raw"); port 0: any free one
//   ws-listen:[HOST:]PORT    serve the web page and wait for one caller on
//                            its WebSocket (options web=DIR, origin=URL...)
//   tcp:HOST:PORT            connect (raw unless ",telnet")
//   unix:PATH                connect to a Unix-domain socket (raw unless ",telnet")
//   fd:N                     an inherited socket or terminal descriptor
//   stdio                    standard input and output
//   pty                      a new pty, its name printed on standard error
//   /dev/...                 a serial device through termios
// Options after commas: telnet, raw, irq=N (read by the wiring, not here),
// for fd:N rlogin (a door server's rlogin caller: its window-size messages
// taken out) or websocket=FRAMING (a WebSocket another process opened),
// charset=cp437|utf8|auto (`defaults.charset` when absent), which stacks a
// character-set filter on the line. Ports, descriptors and irq= lines
// outside their range are refused, never wrapped.
// Returns null with a one-line reason in `error` when it cannot be opened.
std::unique_ptr<pc::Line> open_line(const std::string& wiring, std::string& error, const LineDefaults& defaults = {});

// Checks a wiring value as open_line() would, without opening anything:
// a line that carries nothing (no carrier) but knows a terminal's window,
// and what the line would be in `description`. Null with the reason in
// `error` where open_line() would fail for certain.
std::unique_ptr<pc::Line> probe_line(const std::string& wiring, std::string& description, std::string& error);

// The irq=N option of a wiring value: -1 when absent, -2 when malformed.
int wiring_irq(const std::string& wiring);
// The character set a wiring value's charset= option asks for, into
// `charset` (left as it is without one); false with a reason in `error` for
// a name that is none of them.
bool wiring_charset(const std::string& wiring, Charset& charset, std::string& error);
// Whether a wiring value uses the process's standard input and output.
bool wiring_is_stdio(const std::string& wiring);
// The status of the open descriptor (fd:N) or device (/dev/...) a wiring
// value names, before it is opened; false for the lines that make their own.
bool wiring_file_status(const std::string& wiring, struct stat& status);

// The window of terminal `fd` (TIOCGWINSZ); false when it is not a
// terminal or nobody has sized it.
bool terminal_window(int fd, int& rows, int& columns);

// Constructors of the individual lines, for open_line and the tests.
std::unique_ptr<pc::Line> open_tcp_listen(const std::string& host, const std::string& port, bool telnet,
                                          std::string& error);
// The caller of a web browser: the page from `web_folder` (default_web_folder()
// when empty), the WebSocket allowed to the origins listed (any when none).
// `page_charset_here`: no character-set filter will be stacked on the line,
// so it makes the page's UTF-8 itself.
std::unique_ptr<pc::Line> open_ws_listen(const std::string& host, const std::string& port,
                                         const std::string& web_folder, const std::vector<std::string>& origins,
                                         bool page_charset_here, std::string& error);
// A caller's WebSocket another process answered and handed over on `fd`
// between two messages, in `framing`; `page_charset_here` as for ws-listen.
std::unique_ptr<pc::Line> open_handed_over_websocket(int fd, WebFraming framing, bool page_charset_here);
// A socket bound to HOST:PORT (127.0.0.1 when HOST is empty) and listening
// with room for `backlog` callers; -1 with a reason in `error`. `address` is
// where it is bound.
int listening_socket(const std::string& host, const std::string& port, int backlog, std::string& address,
                     std::string& error);
std::unique_ptr<pc::Line> open_tcp_connect(const std::string& host, const std::string& port, bool telnet,
                                           std::string& error);
std::unique_ptr<pc::Line> open_unix_connect(const std::string& path, bool telnet, std::string& error);
std::unique_ptr<pc::Line> open_pty(const std::string& label, std::string& error);

// A board may start the door a moment before it listens for the door's
// connection: `attempt` (a connected descriptor, or -1 with errno) is made
// again while it is refused (ECONNREFUSED, ENOENT) for the first second,
// or until a request to end the door.
constexpr unsigned CONNECT_RETRY_MS = 1000;
int connect_while_the_board_starts(const std::function<int()>& attempt);
std::unique_ptr<pc::Line> open_serial_device(const std::string& path, std::string& error);

// The address a listening line is bound to ("127.0.0.1:2323"), or "".
std::string listening_address(const pc::Line& line);
std::string ws_listening_address(const pc::Line& line);
// The page's message that draws rectangle `r` of the graphics screen:
// "picture LEFT TOP " and the rectangle as a PNG file in base64.
std::string picture_message(const pc::EgaScreen& ega, const pc::EgaRect& r);
std::string base64(const std::string& bytes);
// The slave side's name of a pty line, or "".
std::string pty_name(const pc::Line& line);

}  // namespace host
