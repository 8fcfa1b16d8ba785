#include "platform/outside.h"

#include "platform/machine.h"
#include "platform/uart.h"

const char* bbsdev_drop_file_path() { return pc::machine().wiring.bbsdev_drop_file.c_str(); }

bool utf8_to_cp437(const char* text, std::size_t size, std::string& cp437) {
  const auto convert = pc::machine().wiring.utf8_to_cp437;
  return convert && convert(text, size, cp437);
}

bool com_port_wired(int port) {
  const pc::Uart* uart = port >= 1 && port <= 4 ? pc::com_port(port) : nullptr;
  return uart && uart->line();
}

std::string handed_over_line_problem() {
  const auto& check = pc::machine().wiring.handed_over_line_problem;
  return check ? check() : "";
}

void set_caller_charset(int port, bool utf8) {
  if (const auto& tell = pc::machine().wiring.caller_charset) tell(port, utf8);
}

void host_warning(const char* message) {
  if (const auto& warn = pc::machine().wiring.host_warning) warn(message);
}

bool diagnosing() { return pc::machine().wiring.diagnosing; }

std::vector<std::string> com_port_facts(int port) {
  const auto& describe = pc::machine().wiring.describe_com_port;
  return describe ? describe(port) : std::vector<std::string>{};
}
