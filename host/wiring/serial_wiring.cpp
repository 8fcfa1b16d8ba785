// The COM ports and the FOSSIL as the DOORKIT_COM1..4 and DOORKIT_FOSSIL
// variables wire them, and COM1 as a DOOR32.SYS hands it over.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/filters/line_filter.h"
#include "host/files/number.h"
#include "host/lines/lines.h"
#include "host/wiring/wiring.h"
#include "platform/fossil.h"
#include "platform/machine.h"
#include "platform/uart.h"

namespace host {

namespace {

// What DOORKIT_DOOR32_LINE says the handed-over line speaks: -1 as the
// DOOR32.SYS comm type says (2 telnet, 1 raw), 1 telnet, 0 raw.
int door32_telnet = -1;

// DOORKIT_CHARSET and DOORKIT_RECORD, for every line the door opens; the
// recording is of the first one.
LineDefaults line_defaults;

std::unique_ptr<pc::Line> open_wired_line(const std::string& wiring, std::string& error) {
  std::unique_ptr<pc::Line> line = open_line(wiring, error, line_defaults);
  if (line) line_defaults.record_file.clear();
  return line;
}

}  // namespace

// The descriptor a DOOR32.SYS names is known only once the door has read
// the file, so COM1 is plugged in when the door opens the port. A telnet
// board has done the negotiating before handing the line over; the door
// goes on speaking telnet on it without an opening of its own.
pc::Line* plug_in_door32_line(int number) {
  static std::unique_ptr<pc::Line> line;
  const pc::HandedOverLine& handed = pc::machine().run.handed_over_line;
  if (number != handed.port) return nullptr;
  if (!line) {
    std::string why = "descriptor " + std::to_string(handed.handle) + " is not open";
    if (handed.handle >= 0) line = open_wired_line("fd:" + std::to_string(handed.handle) + ",raw", why);
    if (!line) {
      std::fprintf(stderr, "quellix: DOOR32.SYS handle %ld: %s\n", static_cast<long>(handed.handle), why.c_str());
      dos_exit(1);
    }
    const bool telnet = door32_telnet < 0 ? handed.kind == HandedOverKind::telnet : door32_telnet == 1;
    // Under a character-set filter the telnet codec is the line's own.
    if (telnet) static_cast<FdLine&>(bottom_line(*line)).continue_telnet();
    pc::add_wait_fd(line->wait_fd());
    give_stdio_to_caller(static_cast<int>(handed.handle));
  }
  return line.get();
}

bool wire_serial(std::string& error) {
  const char* charset = std::getenv("DOORKIT_CHARSET");
  if (charset && *charset && !parse_charset(charset, line_defaults.charset)) {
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
  // The lines live as long as the program.
  static std::vector<std::unique_ptr<pc::Line>> lines;
  for (int number = 1; number <= 4; ++number) {
    const std::string name = "DOORKIT_COM" + std::to_string(number);
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) {
      pc::attach_com_port(number, nullptr);  // a port with nothing plugged in
      continue;
    }
    std::string why;
    std::unique_ptr<pc::Line> line = open_wired_line(value, why);
    if (!line) {
      error = name + "=" + value + ": " + why;
      return false;
    }
    pc::attach_com_port(number, line.get(), wiring_irq(value));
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
    lines.push_back(std::move(line));
  }
  // A port the variables leave empty can still take a line from DOOR32.SYS.
  const char* door32 = std::getenv("DOORKIT_DOOR32_LINE");
  const std::string door32_kind = door32 ? door32 : "";
  if (door32_kind == "telnet" || door32_kind == "raw") {
    door32_telnet = door32_kind == "telnet";
  } else if (!door32_kind.empty()) {
    error = "DOORKIT_DOOR32_LINE must be telnet or raw, not '" + door32_kind + "'";
    return false;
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
