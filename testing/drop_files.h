// Drop files as boards write them, and the door's seven-line configuration,
// for a test to start a door with. Each family starts as a whole file its
// board writes for one caller (Jane Caller, COM1 at 38400 bit/s, 60 minutes,
// ANSI, node 1); the setters change a field where the family has it and
// leave the file alone where it has not. Any line (or, for PCBoard, any
// byte) can also be set as written, and a file can be spoilt on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace doortest {

using Environment = std::vector<std::pair<std::string, std::string>>;

enum class Board { gap, rbbs, wc, sf, wwiv, zynbbs, pcb, door32, bbsdev };

class DropFile {
 public:
  static DropFile door_sys();      // GAP: DOOR.SYS, 52 lines
  static DropFile dorinfo1_def();  // RBBS: DORINFO1.DEF, 13 lines
  static DropFile callinfo_bbs();  // WC: CALLINFO.BBS, 36 lines
  static DropFile sfdoors_dat();   // SF: SFDOORS.DAT, 32 lines
  static DropFile chain_txt();     // WWIV: CHAIN.TXT, 32 lines
  static DropFile zynbbs_sys();    // ZYNBBS: ZYNBBS.SYS, 19 lines
  static DropFile pcboard_sys();   // PCB: PCBOARD.SYS (128 bytes) and USERS (400)
  static DropFile door32_sys();    // DOOR32: DOOR32.SYS, 11 lines, descriptor 3
  static DropFile bbsdev_drp();    // BBSDEV: BBSDEV.DRP, 19 lines of UTF-8, socket 3
  static DropFile of(Board board);

  // What boards really write (see the sysop's guide for each):
  // ENiGMA½'s DOOR.SYS for a door on a pty says COM0: (local);
  static DropFile enigma_door_sys();
  // its DOOR32.SYS says telnet (2) on descriptor -1;
  static DropFile enigma_door32_sys();
  // ViSiON/3's DOOR32.SYS says local (0) on descriptor 0, and the board
  // hands the socket over on descriptor 3 with DOOR_SOCKET_FD=3 and the
  // caller's LINES and COLUMNS in the environment.
  static DropFile vision3_door32_sys(int rows = 25, int columns = 80);
  // ENiGMA½'s BBSDEV.DRP for a door on a pty, as the sysop's guide's block
  // starts it: comm type stdio, lines ended by LF alone as a Linux board
  // writes them, its full path in BBSDEV_DRP.
  static DropFile enigma_bbsdev_drp();

  Board board() const { return board_; }
  // Line 1 of the configuration for this family: "GAP", "PCB", "DOOR32", ...
  std::string board_type() const;
  // The name it is written as (DOOR.SYS, ...); Linux boards write it in
  // lower case.
  const std::string& file_name() const { return file_name_; }
  DropFile& file_name(std::string name);
  DropFile& lower_case_name();
  // Line ends: CR LF as DOS boards write them, or LF alone.
  DropFile& line_ends(std::string ends);

  DropFile& caller(const std::string& full_name);  // and the alias where the family has none
  DropFile& alias(const std::string& alias);
  DropFile& city(const std::string& city);
  DropFile& phone(const std::string& phone);
  DropFile& security(int level);
  DropFile& minutes(int minutes_left);
  DropFile& node(int node);
  DropFile& com_port(int port);
  // A call at the board's own keyboard, written as the family writes one
  // (DOOR.SYS COM0:, PCBOARD.SYS speed Local, DOOR32.SYS comm type 0, ...).
  DropFile& local_call();
  DropFile& baud(long bits_per_second);
  DropFile& ansi(bool on);
  // DOOR32.SYS: the comm type (0 local, 1 serial, 2 telnet) and handle.
  DropFile& door32_line(int comm_type, int handle);

  // BBSDEV.DRP's own fields (its other lines, the version, CTerm version,
  // language and board software, with line()). Unless set, its window and
  // character set are the caller's terminal's, as a board writes them; its
  // logoff time is minutes() after the moment the file is written.
  DropFile& comm(std::string type, std::string parameter = "");  // "socket", "3"
  DropFile& user_key(std::string key);
  DropFile& window(int rows, int columns);
  DropFile& ripscrip(bool on);
  DropFile& logoff_at(std::string rfc3339);  // "2026-08-29T20:00:00Z", as written
  DropFile& no_time_limit();
  DropFile& character_set(std::string iana_name);  // "IBM437", "UTF-8"
  DropFile& board_name(std::string name);
  DropFile& sysop_name(std::string name);
  DropFile& access(std::string level);  // "sysop", "cosysop" or a number
  DropFile& local_display(bool on);

  // A line as written, counted from 1; the file grows to hold it.
  DropFile& line(int number, std::string value);
  const std::string& line(int number) const;
  int line_count() const { return static_cast<int>(lines_.size()); }
  // PCBOARD.SYS's and USERS's bytes as written at `offset`.
  DropFile& pcboard_bytes(std::size_t offset, const std::string& bytes);
  DropFile& users_bytes(std::size_t offset, const std::string& bytes);

  // Spoilt on purpose: only the first `count` lines; a UTF-8 byte-order
  // mark in front; the last line without its end.
  DropFile& truncate_to(int count);
  DropFile& byte_order_mark();
  DropFile& no_last_line_end();

  // The variables the board's launch sets beside the file (a preset's).
  const Environment& environment() const { return environment_; }
  DropFile& environment(std::string name, std::string value);
  // The board names the file's full path in `variable` (BBSDEV_DRP).
  DropFile& path_in(std::string variable);
  const std::string& path_variable() const { return path_variable_; }
  // The file names the caller's line itself (DOOR32.SYS's handle,
  // BBSDEV.DRP's socket, DOOR_SOCKET_FD beside it): a board that writes
  // such a file wires no COM1.
  bool names_the_line() const;

  // The files' names and contents, as written into the drop folder.
  std::vector<std::pair<std::string, std::string>> files() const;
  // Writes them into `folder`; false when a file cannot be written.
  bool write(const std::string& folder) const;

 private:
  friend class Door;
  DropFile(Board board, std::string file_name, std::vector<std::string> lines);
  // The line a field is on in this family, 0 when it has none.
  int line_of(int gap, int rbbs, int wc, int sf, int wwiv, int zynbbs, int door32, int bbsdev) const;
  DropFile& set(int number, std::string value);
  // What the board knows of the caller's terminal, where the test set none.
  void fill_in_terminal(int rows, int columns, bool utf8);

  Board board_;
  std::string file_name_;
  std::vector<std::string> lines_;
  std::string pcboard_, users_;
  std::string line_ends_ = "\r\n";
  bool byte_order_mark_ = false, last_line_end_ = true;
  Environment environment_;
  std::string path_variable_;
  // BBSDEV.DRP: the logoff time this many minutes after writing (none:
  // line 11 as set); whether the test set the window and character set.
  int logoff_minutes_ = -1;
  bool window_set_ = false, charset_set_ = false;
};

// The door's seven-line configuration file.
struct DoorConfig {
  // Empty: the drop file's family.
  std::string board_type;
  // Empty: the folder the test kit writes the drop file into.
  std::string drop_folder;
  std::string board_name = "Quellix Test BBS";
  std::string sysop_name = "Sam Sysop";
  long locked_speed = 0;
  // "0", "FOSSIL", or the port's interrupt line.
  std::string port_setting = "0";
  std::string emulation = "ANSI";  // ANSI, RIP or FULLRIP

  std::string text() const;
};

}  // namespace doortest
