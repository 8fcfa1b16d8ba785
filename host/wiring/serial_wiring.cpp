// The COM ports and the FOSSIL as the DOORKIT_COM1..4 and DOORKIT_FOSSIL
// variables wire them (and DOOR_SOCKET_FD, COM1 as a board names it), and
// the line a drop file hands over (a DOOR32.SYS handle, BBSDEV.DRP's comm
// type) plugged in when the door opens its port.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/filters/charset_filter.h"
#include "host/filters/line_filter.h"
#include "host/filters/recording_filter.h"
#include "host/files/number.h"
#include "host/lines/lines.h"
#include "host/wiring/wiring.h"
#include "platform/fossil.h"
#include "platform/machine.h"
#include "platform/uart.h"

namespace host {

namespace {

std::string door32_line_kind() {
  const char* kind = std::getenv("DOORKIT_DOOR32_LINE");
  return kind ? kind : "";
}

// What DOORKIT_DOOR32_LINE says the handed-over line speaks: -1 as the
// DOOR32.SYS comm type says (2 telnet, 1 raw), 1 telnet, 0 anything else,
// with its line option (rlogin, websocket=FRAMING) in door32_option.
int door32_telnet = -1;
std::string door32_option;

// The line option of a DOORKIT_DOOR32_LINE value: "telnet", "" for raw,
// "rlogin", "websocket=FRAMING"; false for a value that is none of them.
bool door32_line_option(const std::string& kind, std::string& option) {
  if (kind == "telnet" || kind == "rlogin") {
    option = kind;
    return true;
  }
  if (kind == "raw" || kind.empty()) {
    option.clear();
    return true;
  }
  WebFraming framing = WebFraming::undecided;
  if (kind.rfind("websocket:", 0) == 0 && web_framing_named(kind.substr(10), framing)) {
    option = "websocket=" + kind.substr(10);
    return true;
  }
  return false;
}

// How the start-up report names what a handed-over line speaks.
std::string door32_speech(bool telnet) {
  if (telnet) return "telnet";
  if (door32_option == "rlogin") return "rlogin";
  if (door32_option.rfind("websocket=", 0) == 0) return "a WebSocket handed over (" + door32_option.substr(10) + " framing)";
  return "raw";
}

// DOORKIT_CHARSET and DOORKIT_RECORD, for every line the door opens; the
// recording is of the first one.
LineDefaults line_defaults;
bool charset_variable_set = false;

std::unique_ptr<pc::Line> open_wired_line(const std::string& wiring, std::string& error) {
  std::unique_ptr<pc::Line> line = open_line(wiring, error, line_defaults);
  if (line) line_defaults.record_file.clear();
  return line;
}

// The lines the variables wired, by COM port; they live as long as the
// program. For the start-up report, what each is and whose word it was.
std::unique_ptr<pc::Line> wired[4];
int wired_irq[4] = {-1, -1, -1, -1};
std::string wired_description[4];
std::string wired_by[4];
// What a drop file said of each port's character set: -1 nothing, 0 code
// page 437, 1 UTF-8; and of the line it hands over.
int drop_file_charset[4] = {-1, -1, -1, -1};
bool handed_over_utf8 = false;

// The wiring value of the line a drop file handed over.
std::string handed_over_wiring(const pc::HandedOverLine& handed) {
  switch (handed.kind) {
    case HandedOverKind::stdio:
      return "stdio";
    case HandedOverKind::device:
      return handed.device;
    case HandedOverKind::serial:
    case HandedOverKind::telnet:
      break;
  }
  // Telnet is spoken on from where the board left it (continue_telnet).
  const bool own_option = door32_telnet == 0 && !door32_option.empty();
  return "fd:" + std::to_string(handed.handle) + "," + (own_option ? door32_option : std::string("raw"));
}

// The character set a wiring value gives, and whose word it is.
std::string charset_fact(const std::string& wiring, int port) {
  Charset charset = line_defaults.charset;
  std::string error;
  wiring_charset(wiring, charset, error);
  const char* name = charset == Charset::Utf8 ? "utf8" : charset == Charset::Auto ? "auto (asked of the terminal)" : "cp437";
  if (wiring.find(",charset=") != std::string::npos) return std::string("character set: ") + name + ", from the line's charset=";
  if (charset_variable_set) return std::string("character set: ") + name + ", from DOORKIT_CHARSET";
  if (drop_file_charset[port - 1] >= 0) {
    return std::string("character set: ") + (drop_file_charset[port - 1] ? "utf8" : "cp437") + ", from the drop file";
  }
  return "character set: cp437, the default";
}

}  // namespace

ComWiring com_wiring(int number) {
  ComWiring wiring;
  wiring.variable = "DOORKIT_COM" + std::to_string(number);
  const char* set = std::getenv(wiring.variable.c_str());
  wiring.value = wiring.as_written = set ? set : "";
  // A board that hands its caller's socket over names it here (ViSiON/3),
  // whatever its drop file says.
  const char* socket_fd = std::getenv("DOOR_SOCKET_FD");
  if (number == 1 && wiring.value.empty() && socket_fd && *socket_fd) {
    wiring.variable = "DOOR_SOCKET_FD";
    wiring.as_written = socket_fd;
    std::string option;
    door32_line_option(door32_line_kind(), option);
    wiring.value = "fd:" + wiring.as_written + (option.empty() ? "" : "," + option);
  }
  return wiring;
}

std::string handed_over_line_problem() {
  const pc::HandedOverLine& handed = pc::machine().run.handed_over_line;
  if (handed.kind == HandedOverKind::stdio) return "";
  struct stat status {};
  if (handed.kind == HandedOverKind::device) {
    if (stat(handed.device.c_str(), &status) != 0) return handed.device + ": " + std::strerror(errno);
    return S_ISCHR(status.st_mode) ? "" : handed.device + " is not a device";
  }
  if (handed.handle < 0 || fcntl(handed.handle, F_GETFD) < 0) {
    return "descriptor " + std::to_string(handed.handle) + " is not open";
  }
  return "";
}

// The line a drop file names is known only once the door has read the
// file, so the port is plugged in when the door opens it. A telnet board
// has done the negotiating before handing the line over; the door goes on
// speaking telnet on it without an opening of its own.
pc::Line* plug_in_handed_over_line(int number) {
  static std::unique_ptr<pc::Line> line;
  const pc::HandedOverLine& handed = pc::machine().run.handed_over_line;
  if (number != handed.port) return nullptr;
  if (!line) {
    std::string wiring = handed_over_wiring(handed);
    // A character set the sysop's wiring names wins over the drop file's.
    if (handed_over_utf8 && !charset_variable_set) wiring += ",charset=utf8";
    std::string why;
    line = open_wired_line(wiring, why);
    if (!line) {
      std::fprintf(stderr, "quellix: the line the drop file names (%s): %s\n", wiring.c_str(), why.c_str());
      dos_exit(1);
    }
    const bool speaks_telnet = door32_telnet < 0 ? handed.kind == HandedOverKind::telnet : door32_telnet == 1;
    // Under a character-set filter the telnet codec is the line's own.
    auto* fd_line = dynamic_cast<FdLine*>(&bottom_line(*line));
    if (speaks_telnet && fd_line && handed.kind != HandedOverKind::device) fd_line->continue_telnet();
    if (line->wait_fd() >= 0) pc::add_wait_fd(line->wait_fd());
    if (auto* display = dynamic_cast<pc::Display*>(&bottom_line(*line))) pc::add_display(display);
    if (handed.kind != HandedOverKind::device && handed.kind != HandedOverKind::stdio) {
      give_stdio_to_caller(static_cast<int>(handed.handle));
    }
  }
  return line.get();
}

// A drop file's word on the character set reaches a line the variables
// wired before the file was read: a filter is stacked on it then, unless
// the wiring named a set of its own.
void take_drop_file_charset(int port, bool utf8) {
  if (port < 1 || port > 4) return;
  drop_file_charset[port - 1] = utf8 ? 1 : 0;
  if (pc::machine().wiring.diagnosing) return;
  std::unique_ptr<pc::Line>& line = wired[port - 1];
  if (!line) {
    handed_over_utf8 = utf8;
    return;
  }
  if (!utf8 || charset_variable_set || dynamic_cast<CharsetFilter*>(line.get())) return;
  auto* recording = dynamic_cast<RecordingFilter*>(line.get());
  auto filter = std::make_unique<CharsetFilter>(std::move(line), Charset::Utf8);
  if (recording) recording->take_charset_from(filter.get());
  if (auto* fd_line = dynamic_cast<FdLine*>(&bottom_line(*filter))) fd_line->telnet().accept_charsets(true, false);
  line = std::move(filter);
  pc::attach_com_port(port, line.get(), wired_irq[port - 1]);
}

std::vector<std::string> describe_com_port(int port) {
  if (port < 1 || port > 4) return {};
  const std::string com = "COM" + std::to_string(port);
  const pc::HandedOverLine& handed = pc::machine().run.handed_over_line;
  std::vector<std::string> facts;
  if (wired[port - 1]) {
    facts.push_back(com + ": " + wired_description[port - 1] + ", from " + wired_by[port - 1]);
    if (handed.port == port) {
      facts.push_back(com + ": the line the drop file names (" + handed_over_wiring(handed) + ") is not used: the wiring wins");
    }
    facts.push_back(charset_fact(com_wiring(port).value, port));
    return facts;
  }
  if (handed.port != port) {
    facts.push_back(com + ": nothing is wired to it, and the drop file hands over no line (no carrier: the door would end at once)");
    return facts;
  }
  const std::string problem = handed_over_line_problem();
  std::string what = handed.kind == HandedOverKind::stdio    ? std::string("standard input and output")
                     : handed.kind == HandedOverKind::device ? "the serial device " + handed.device
                                                             : "descriptor " + std::to_string(handed.handle);
  const bool speaks_telnet = door32_telnet < 0 ? handed.kind == HandedOverKind::telnet : door32_telnet == 1;
  if (handed.kind != HandedOverKind::device) what += ", " + door32_speech(speaks_telnet);
  facts.push_back(com + ": " + what + ", from the drop file" + (problem.empty() ? "" : ": " + problem));
  facts.push_back(charset_fact(handed_over_wiring(handed), port));
  return facts;
}

bool wire_serial(std::string& error) {
  const char* charset = std::getenv("DOORKIT_CHARSET");
  charset_variable_set = charset && *charset;
  if (charset_variable_set && !parse_charset(charset, line_defaults.charset)) {
    error = "DOORKIT_CHARSET must be cp437, utf8 or auto, not '" + std::string(charset) + "'";
    return false;
  }
  const char* record = std::getenv("DOORKIT_RECORD");
  if (record) line_defaults.record_file = record;
  const char* megabytes = std::getenv("DOORKIT_RECORD_LIMIT");
  if (megabytes && *megabytes) {
    long long limit = 0;
    if (parse_number(megabytes, 1, 1048576, "DOORKIT_RECORD_LIMIT takes megabytes", limit, error) != NumberStatus::ok)
      return false;
    line_defaults.record_limit_bytes = static_cast<std::uint64_t>(limit) * 1024 * 1024;
  }
  const std::string door32_kind = door32_line_kind();
  if (!door32_line_option(door32_kind, door32_option)) {
    error = "DOORKIT_DOOR32_LINE must be telnet, raw, rlogin or websocket:FRAMING (telnet, binary, plain, quellix), not '" +
            door32_kind + "'";
    return false;
  }
  if (!door32_kind.empty()) door32_telnet = door32_kind == "telnet";
  // --diagnose opens nothing: each line stands for its wiring, checked.
  const bool diagnosing = pc::machine().wiring.diagnosing;
  for (int number = 1; number <= 4; ++number) {
    const ComWiring wiring = com_wiring(number);
    const std::string& value = wiring.value;
    if (value.empty()) {
      pc::attach_com_port(number, nullptr);  // a port with nothing plugged in
      continue;
    }
    std::string why;
    std::unique_ptr<pc::Line> line =
        diagnosing ? probe_line(value, wired_description[number - 1], why) : open_wired_line(value, why);
    if (!line) {
      error = wiring.variable + "=" + wiring.as_written + ": " + why;
      return false;
    }
    wired_by[number - 1] = wiring.variable + "=" + wiring.as_written;
    wired_irq[number - 1] = wiring_irq(value);
    pc::attach_com_port(number, line.get(), wired_irq[number - 1]);
    if (line->wait_fd() >= 0) pc::add_wait_fd(line->wait_fd());
    // A browser caller's page shows the door's graphics screen itself.
    if (auto* display = dynamic_cast<pc::Display*>(&bottom_line(*line))) pc::add_display(display);
    const std::string address = listening_address(*line);
    const std::string pty = pty_name(*line);
    std::string notice;
    if (!address.empty()) notice = "COM" + std::to_string(number) + ": waiting for a caller on " + address;
    if (!pty.empty()) notice = "COM" + std::to_string(number) + ": " + pty;
    if (!notice.empty()) {
      std::fprintf(stderr, "%s\n", notice.c_str());
      if (auto* fd_line = dynamic_cast<FdLine*>(&bottom_line(*line))) fd_line->set_waiting_notice(notice);
    }
    wired[number - 1] = std::move(line);
  }
  const char* fossil = std::getenv("DOORKIT_FOSSIL");
  const std::string wanted = fossil ? fossil : "";
  if (wanted == "1") {
    pc::install_fossil();
  } else if (!wanted.empty() && wanted != "0") {
    error = "DOORKIT_FOSSIL must be 1 or 0, not '" + wanted + "'";
    return false;
  }
  return true;
}

}  // namespace host
