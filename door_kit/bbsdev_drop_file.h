// BBSDEV.DRP, the drop file boards of 2026 write: 19 lines of UTF-8, each
// field in a strict form. A field the door cannot use is refused, never
// guessed around.
#pragma once

#include <cstdint>
#include <string>

struct BbsdevDropFile {
  enum class Comm { local, stdio, socket, serial, winserial, uart, fossil };
  enum class Access { sysop, cosysop, level };

  int minor_version = 0;
  Comm comm = Comm::local;
  std::string comm_parameter;  // line 3 as written
  std::int32_t socket = -1;    // socket N
  std::string device;          // serial DEV
  int uart_port = 0;           // uart ADDR,IRQ: the COM port at ADDR (1-4) ...
  int uart_irq = 0;            // ... and its interrupt line
  int fossil_port = 0;         // fossil N: the COM port (1-4)
  std::string alias;           // in code page 437
  std::string user_key;        // as written (UTF-8)
  int columns = 0, rows = 0;   // 1-65535
  bool ansi = false, ripscrip = false;
  std::string cterm_version;   // "" when none
  std::string logoff;           // line 11 as written
  bool logoff_limited = false;
  std::int64_t logoff_utc = 0;  // seconds since 1970 UTC
  bool utf8 = false;           // the character set: UTF-8, else IBM437
  std::string charset;         // line 12 as written
  std::string language;
  std::string board_software, board_name, sysop_name;  // in code page 437
  Access access = Access::level;
  int level = 0;               // Access::level
  int node = 0;
  bool local_display = false;
};

// The largest file read; a board's file is a few hundred bytes.
constexpr std::size_t BBSDEV_DRP_MOST_BYTES = 65536;

// Parses the file's bytes at `now_utc` (a logoff time at or before it is
// refused). False with the 1-based line (0: the file as a whole) and why.
bool PARSE_BBSDEV_DRP(const std::string& bytes, std::int64_t now_utc, BbsdevDropFile& file, int& line,
                      std::string& why);

// The file READ_BBSDEV_DRP read, for the start-up report.
const BbsdevDropFile* BBSDEV_DRP_READ();
