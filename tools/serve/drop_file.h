// BBSDEV.DRP, the drop file every caller's door is started with: 19 lines,
// CR LF each, UTF-8.
#pragma once

#include <ctime>
#include <string>

namespace serve {

struct BbsdevDrop {
  std::string comm_type = "socket";
  std::string comm_parameter;  // the descriptor for socket
  std::string alias;
  std::string user_key;
  int columns = 80, rows = 24;
  bool ansi = true, rip = false;
  std::string cterm;           // the terminal's CTerm version, if known
  std::string logoff;          // RFC 3339 UTC; empty: no limit
  std::string charset = "IBM437";
  std::string language = "en";
  std::string software = "quellix-serve";
  std::string board, sysop;
  std::string level = "10";
  int node = 1;
  bool local_display = false;
};

std::string bbsdev_text(const BbsdevDrop& drop);

// 2026-08-29T20:00:00Z
std::string rfc3339_utc(std::time_t when);

}  // namespace serve
