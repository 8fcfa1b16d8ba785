// Wiring values: which Linux line a COM port or the FOSSIL uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/files/number.h"
#include "host/filters/charset_filter.h"
#include "host/filters/recording_filter.h"
#include "host/filters/rlogin_filter.h"
#include "host/lines/web_caller.h"
#include "host/lines/lines.h"

namespace host {

namespace {

// "tcp:bbs:23,telnet,irq=4" becomes kind "tcp", rest "bbs:23" and options "telnet" and "irq=4".
struct WiringValue {
  std::string kind;  // before the first colon, or the whole first part
  std::string rest;  // after it
  std::vector<std::string> options;
};

// Cuts at the commas first and then cuts only the first part at its first colon, so the colons in
// "tcp:[::1]:23" after the kind stay in rest. It refuses nothing: an empty text gives an empty
// kind, and two commas in a row give an empty option. Checking is left to the callers.
WiringValue split(const std::string& text) {
  WiringValue s;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::string& head = parts.front();
  const std::size_t colon = head.find(':');
  // A part that begins with a slash is a device path and may contain colons itself, so it is kept
  // whole in kind with rest empty. Callers recognise a device by that leading slash.
  if (head.rfind("/", 0) == 0 || colon == std::string::npos) {
    s.kind = head;
  } else {
    s.kind = head.substr(0, colon);
    s.rest = head.substr(colon + 1);
  }
  s.options.assign(parts.begin() + 1, parts.end());
  return s;
}

// "HOST:PORT", "[v6]:PORT" or, where allowed (a listening line), just
// "PORT". False with `error` empty when the text has another form, with the
// reason when its port is out of range; a listening line may name port 0,
// any free one (the door says which).
bool host_and_port(const std::string& text, bool listening, std::string& host, std::string& port,
                   std::string& error) {
  // The last colon is the one before the port, so "[::1]:23" splits into "[::1]" and "23". The
  // brackets then come off, because the resolver takes the bare address "::1".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    if (!listening) return false;
    // The host stays as the caller passed it. The callers here pass an empty one, which later
    // stands for 127.0.0.1.
    port = text;
  } else {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  }
  // ":23" names no host to connect to, so it is refused with no reason given; a listening line
  // accepts it.
  if (!listening && host.empty()) return false;
  long long number = 0;
  const NumberStatus status = parse_number(port, listening ? 0 : 1, 65535, "the port must be", number, error);
  // The callers test whether the error is empty: if so they put in the form they expect, otherwise
  // they keep the message about the range. A text that is no number must therefore leave nothing
  // behind.
  if (status == NumberStatus::not_a_number) error.clear();
  if (status != NumberStatus::ok) return false;
  port = std::to_string(number);
  return true;
}

// The descriptor of an "fd:N" value; -1, with the reason in `error`, for
// one out of range; -2 for a text that is no number.
int descriptor_number(const std::string& text, std::string& error) {
  long long fd = 0;
  // The upper bound of INT_MAX is what makes the cast to int below lossless.
  switch (parse_number(text, 0, INT_MAX, "the descriptor must be", fd, error)) {
    case NumberStatus::ok: return static_cast<int>(fd);
    case NumberStatus::out_of_range: return -1;
    case NumberStatus::not_a_number: break;
  }
  return -2;
}

// The irq=N option: -1 when absent, -2 with the reason in `error` when malformed.
int irq_option(const std::vector<std::string>& options, std::string& error) {
  // The first irq= option decides and later ones are not looked at. "irq=4" gives 4; "irq=16" is
  // past 15 and gives -2.
  for (const std::string& option : options) {
    if (option.rfind("irq=", 0) != 0) continue;
    long long line = 0;
    return parse_number(option.substr(4), 0, 15, "irq= takes a line number", line, error) == NumberStatus::ok
               ? static_cast<int>(line)
               : -2;
  }
  return -1;
}

}  // namespace

// Keeps the -1 and -2 of irq_option but drops the reason. The reason is reported when the line is
// opened or probed, since open_bare_line checks the same option again.
int wiring_irq(const std::string& wiring) {
  std::string error;
  return irq_option(split(wiring).options, error);
}

// Options make no difference here: "stdio,telnet" counts as well.
bool wiring_is_stdio(const std::string& wiring) { return split(wiring).kind == "stdio"; }

namespace {

// A handed-over WebSocket in the page's framing.
bool wiring_is_page(const std::string& wiring) {
  const WiringValue s = split(wiring);
  return s.kind == "fd" && std::find(s.options.begin(), s.options.end(), "websocket=quellix") != s.options.end();
}

}  // namespace

// Only "fd:N" and a device path have a file to look at. Every other kind returns false with the
// status untouched. A symbolic link is followed, so the result describes the device and not the
// link, and nothing is opened.
bool wiring_file_status(const std::string& wiring, struct stat& status) {
  const WiringValue s = split(wiring);
  std::string error;
  if (s.kind == "fd") {
    const int fd = descriptor_number(s.rest, error);
    return fd >= 0 && fstat(fd, &status) == 0;
  }
  if (s.kind.rfind("/", 0) == 0) return stat(s.kind.c_str(), &status) == 0;
  return false;
}

namespace {

// What a descriptor is, for the start-up report.
std::string descriptor_kind(int fd) {
  struct stat status {};
  // This has to come first: a closed descriptor would fail the tests below and end up reported as
  // a file.
  if (fstat(fd, &status) != 0) return "not open";
  int rows = 0, columns = 0;
  // A terminal is a character device too, so it must be recognised before the S_ISCHR test. The
  // size reads columns first, as in "80 x 25".
  if (isatty(fd)) {
    return terminal_window(fd, rows, columns)
               ? "a terminal of " + std::to_string(columns) + " x " + std::to_string(rows)
               : std::string("a terminal nobody has sized");
  }
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISFIFO(status.st_mode)) return "a pipe";
  if (S_ISCHR(status.st_mode)) return "a device";
  return "a file";
}

// A line that stands for a wiring value without opening it (--diagnose):
// no caller, no bytes, but the window of a terminal it would use.
class ProbeLine : public pc::Line {
 public:
  // A terminal_fd of -1 means there is no terminal to ask, and caller_size then returns false.
  explicit ProbeLine(int terminal_fd) : terminal_fd_(terminal_fd) {}
  std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
  std::size_t write(const std::uint8_t*, std::size_t size) override { return size; }
  bool can_accept() override { return true; }
  bool carrier() override { return false; }
  void set_dtr(bool) override {}
  bool caller_size(int& rows, int& columns) const override {
    return terminal_fd_ >= 0 && isatty(terminal_fd_) && terminal_window(terminal_fd_, rows, columns);
  }

 private:
  int terminal_fd_;
};

// Opens the line a wiring value names or, with `description`, only checks
// it and describes what it would be.
std::unique_ptr<pc::Line> open_bare_line(const std::string& wiring, Charset charset, std::string& error,
                                         std::string* description) {
  // The checks run from the options to the irq number to the kind, and each refusal returns null
  // with the reason in error. A null description means that the line is really opened, so each
  // kind must return its description before it reaches its open call.
  const WiringValue s = split(wiring);
  int telnet = -1;  // -1: the kind's default
  bool rlogin = false;
  std::string web_folder, websocket;
  std::vector<std::string> origins;
  // Between telnet and raw the last one given wins. The options of one kind are accepted only with
  // that kind, so "tcp:bbs:23,web=x" is refused as unknown. irq= and charset= pass through here
  // because irq_option and wiring_charset check them.
  for (const std::string& option : s.options) {
    if (option == "telnet") {
      telnet = 1;
    } else if (option == "raw") {
      telnet = 0;
    } else if (s.kind == "fd" && option == "rlogin") {
      rlogin = true;
    } else if (s.kind == "fd" && option.rfind("websocket=", 0) == 0) {
      websocket = option.substr(10);
    } else if (s.kind == "ws-listen" && option.rfind("web=", 0) == 0) {
      web_folder = option.substr(4);
    } else if (s.kind == "ws-listen" && option.rfind("origin=", 0) == 0) {
      origins.push_back(option.substr(7));
    } else if (option.rfind("irq=", 0) != 0 && option.rfind("charset=", 0) != 0) {
      error = "unknown option \"" + option + "\"";
      return nullptr;
    }
  }
  // The number itself is not used here. It is checked so that a malformed one is refused before
  // any socket or device is opened.
  if (irq_option(s.options, error) == -2) return nullptr;
  // Writes through description without a test, so it may only be called where description is set.
  const auto probe = [&](std::string what, bool speaks_telnet, int terminal_fd = -1) {
    *description = std::move(what) + (speaks_telnet ? ", telnet" : ", raw");
    return std::make_unique<ProbeLine>(terminal_fd);
  };
  std::string host, port;
  if (s.kind == "tcp-listen") {
    if (!host_and_port(s.rest, true, host, port, error)) {
      if (error.empty()) error = "expected tcp-listen:HOST:PORT";
      return nullptr;
    }
    // Comparing with 0 makes telnet the default for a listening line: both -1 and 1 turn it on.
    // The connecting kinds, fd and stdio compare with 1 and so are raw unless told otherwise.
    if (description) return probe("waits for a caller on " + (host.empty() ? "127.0.0.1" : host) + ":" + port, telnet != 0);
    return open_tcp_listen(host, port, telnet != 0, error);
  }
  if (s.kind == "ws-listen") {
    if (telnet != -1) {
      error = "ws-listen takes no telnet or raw: the client's subprotocol decides";
      return nullptr;
    }
    if (!host_and_port(s.rest, true, host, port, error)) {
      if (error.empty()) error = "expected ws-listen:HOST:PORT";
      return nullptr;
    }
    if (description) {
      *description = "a web page on " + (host.empty() ? "127.0.0.1" : host) + ":" + port +
                     ", its WebSocket the line (telnet, binary or plain, as the client asks)";
      return std::make_unique<ProbeLine>(-1);
    }
    return open_ws_listen(host, port, web_folder, origins, charset == Charset::Cp437, error);
  }
  if (s.kind == "tcp") {
    if (!host_and_port(s.rest, false, host, port, error)) {
      if (error.empty()) error = "expected tcp:HOST:PORT";
      return nullptr;
    }
    if (description) return probe("connects to " + host + ":" + port + " (not tried here)", telnet == 1);
    return open_tcp_connect(host, port, telnet == 1, error);
  }
  if (s.kind == "unix") {
    struct stat status {};
    // Used for the description alone. A missing socket is no error, because open_unix_connect
    // keeps trying for a while when the path does not exist yet.
    const bool there = stat(s.rest.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    if (description) {
      return probe("connects to the socket " + s.rest + (there ? " (there now)" : " (not there yet)"), telnet == 1);
    }
    return open_unix_connect(s.rest, telnet == 1, error);
  }
  if (s.kind == "fd") {
    const int fd = descriptor_number(s.rest, error);
    // -2 comes without a usable reason and gets the expected form; -1 keeps the range message that
    // descriptor_number left.
    if (fd == -2) error = "expected fd:N";
    if (fd < 0) return nullptr;
    // F_GETFD works on any open descriptor and changes nothing, so a number nobody has opened is
    // caught here, before a line is built on it.
    if (fcntl(fd, F_GETFD) < 0) {
      error = "descriptor " + std::to_string(fd) + " is not open";
      return nullptr;
    }
    // Only an explicit telnet conflicts. With "raw", or with neither word, rlogin or websocket=
    // may stand, but not both together.
    if ((rlogin || !websocket.empty()) && (telnet == 1 || (rlogin && !websocket.empty()))) {
      error = "fd:N takes one of telnet, rlogin and websocket=";
      return nullptr;
    }
    if (!websocket.empty()) {
      WebFraming framing = WebFraming::undecided;
      if (!web_framing_named(websocket, framing)) {
        error = "websocket= takes telnet, binary, plain or quellix, not '" + websocket + "'";
        return nullptr;
      }
      if (description) {
        *description = "descriptor " + std::to_string(fd) + ", open: " + descriptor_kind(fd) +
                       ", a WebSocket handed over (" + websocket + " framing)";
        return std::make_unique<ProbeLine>(-1);
      }
      // The page's terminal is UTF-8 whatever the character set: the line
      // makes it, and no filter goes on top (see open_line).
      return open_handed_over_websocket(fd, framing, charset == Charset::Cp437 || framing == WebFraming::page);
    }
    if (description) {
      if (rlogin) {
        *description = "descriptor " + std::to_string(fd) + ", open: " + descriptor_kind(fd) + ", rlogin";
        return std::make_unique<ProbeLine>(fd);
      }
      return probe("descriptor " + std::to_string(fd) + ", open: " + descriptor_kind(fd), telnet == 1, fd);
    }
    // The descriptor was connected before it got here, so the line starts as connected and does
    // not wait for a caller as the listening lines do.
    auto line = std::make_unique<FdLine>(fd, fd, true, telnet == 1, false);
    line->take_terminal();
    // The filter takes the line over. Code that needs the FdLine itself must go through
    // bottom_line, as open_line does.
    if (rlogin) return std::make_unique<RloginFilter>(std::move(line));
    return line;
  }
  // "stdio:x" does not match and falls through to the unknown line message at the end; "pty:x"
  // does the same.
  if (s.kind == "stdio" && s.rest.empty()) {
    if (description) {
      // When input is a terminal, naming it is enough. Otherwise both ends are described and the
      // window is asked of descriptor 1, so a door with its input redirected from a file can still
      // find the size of the screen.
      return probe("standard input and output: " + descriptor_kind(0) + (isatty(0) ? "" : " and " + descriptor_kind(1)),
                   telnet == 1, isatty(0) ? 0 : 1);
    }
    auto line = std::make_unique<FdLine>(0, 1, true, telnet == 1, false);
    line->take_terminal();
    return line;
  }
  if (s.kind == "pty" && s.rest.empty()) {
    if (description) return probe("a new pty for a terminal program", false);
    return open_pty(wiring, error);
  }
  if (s.kind.rfind("/", 0) == 0) {
    if (description) {
      // Checks the permissions without opening the device, since opening a serial port can raise
      // DTR and disturb a modem.
      if (access(s.kind.c_str(), R_OK | W_OK) != 0) {
        error = "cannot open " + s.kind + ": " + std::strerror(errno);
        return nullptr;
      }
      return probe("the serial device " + s.kind, false);
    }
    return open_serial_device(s.kind, error);
  }
  error = "unknown line \"" + wiring +
          "\" (tcp-listen:HOST:PORT, ws-listen:HOST:PORT, tcp:HOST:PORT, unix:PATH, fd:N, stdio, pty or /dev/...)";
  return nullptr;
}

}  // namespace

// Runs the same checks as open_line, so a bad value gives the same message, but nothing is
// connected, bound or created. No defaults apply here: without a charset= option the character set
// is cp437.
std::unique_ptr<pc::Line> probe_line(const std::string& wiring, std::string& description, std::string& error) {
  Charset charset = Charset::Cp437;
  if (!wiring_charset(wiring, charset, error)) return nullptr;
  return open_bare_line(wiring, charset, error, &description);
}

// Builds the stack from the bottom up: the bare line, then the recorder if a file is named, then
// the character set filter if one is needed. Each filter owns what lies beneath it, so the
// returned pointer owns the whole stack.
std::unique_ptr<pc::Line> open_line(const std::string& wiring, std::string& error, const LineDefaults& defaults) {
  Charset charset = defaults.charset;
  if (!wiring_charset(wiring, charset, error)) return nullptr;
  std::unique_ptr<pc::Line> line = open_bare_line(wiring, charset, error, nullptr);
  if (!line) return nullptr;
  // A web page's terminal is UTF-8: the line itself speaks it.
  if (wiring_is_page(wiring)) charset = Charset::Cp437;
  // A telnet client that offers to agree on a character set may: on UTF-8,
  // or on either where the door would ask the terminal.
  if (auto* fd_line = dynamic_cast<FdLine*>(&bottom_line(*line)); fd_line && charset != Charset::Cp437) {
    fd_line->telnet().accept_charsets(true, charset == Charset::Auto);
  }
  // A plain pointer to the recorder, kept because its ownership moves into the stack. It stays
  // valid as long as the stack does.
  RecordingFilter* recording = nullptr;
  if (!defaults.record_file.empty()) {
    auto filter = RecordingFilter::open(
        std::move(line), defaults.record_file, error, steady_milliseconds,
        defaults.record_limit_bytes ? defaults.record_limit_bytes : RecordingFilter::DEFAULT_LIMIT);
    if (!filter) return nullptr;
    recording = filter.get();
    line = std::move(filter);
  }
  // The recorder lies beneath this filter and cannot reach it by itself, so it is handed a pointer
  // that does not own the filter.
  if (charset != Charset::Cp437) {
    auto filter = std::make_unique<CharsetFilter>(std::move(line), charset);
    if (recording) recording->take_charset_from(filter.get());
    line = std::move(filter);
  }
  return line;
}

// Without a charset= option the value the caller put in stays, which is how the defaults take
// effect. With several, each is checked and the last one wins.
bool wiring_charset(const std::string& wiring, Charset& charset, std::string& error) {
  for (const std::string& option : split(wiring).options) {
    if (option.rfind("charset=", 0) == 0 && !parse_charset(option.substr(8), charset)) {
      error = "charset= takes cp437, utf8 or auto";
      return false;
    }
  }
  return true;
}

}  // namespace host
