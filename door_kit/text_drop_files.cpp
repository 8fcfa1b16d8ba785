// The drop files of the board families that write plain text: each line
// holds one value, in an order fixed by the board.
#include <cstring>
#include <string>

#include "door_kit/doorkit.h"
#include "door_kit/drop_files.h"
#include "platform/outside.h"

void open_drop_file(const char* file_name, const char* mode) {
  // DOORFILEPATH holds at most 80 characters, so the full name always fits.
  std::strcpy(GFILENAME, DOORFILEPATH);
  std::strcat(GFILENAME, file_name);
  char lookup[sizeof GFILENAME];
  std::strcpy(lookup, drop_folder_for_lookup());
  std::strcat(lookup, file_name);
  if (!FILE_EXISTS(lookup)) {
    dos_printf("\xfe ERROR: %s not found!\a\a\n", GFILENAME);
    dos_exit(1);
  }
  GFILE = dos_fopen(lookup, mode);
  if (!GFILE) {
    dos_printf("\xfe ERROR opening file: %s!\a\a\n", GFILENAME);
    dos_exit(1);
  }
}

void close_drop_file() {
  dos_fclose(GFILE);
  GFILE = nullptr;
}

std::int32_t speed_of_unnamed_line() { return KZLOCKEDBAUDRATE != 0 ? KZLOCKEDBAUDRATE : NOMINAL_SPEED; }

void drop_file_error(int line, const char* why) {
  if (line > 0) {
    dos_printf("\xfe ERROR: %s line %d: %s!\a\a\n", GFILENAME, line, why);
  } else {
    dos_printf("\xfe ERROR: %s: %s!\a\a\n", GFILENAME, why);
  }
  dos_exit(1);
}

void check_handed_over_line(int line) {
  const std::string problem = handed_over_line_problem();
  if (problem.empty()) return;
  if (!com_port_wired(1)) drop_file_error(line, problem.c_str());
  const std::string note = std::string(GFILENAME) + " line " + std::to_string(line) + ": " + problem +
                           "; COM1 is wired, so the door uses that line";
  host_warning(note.c_str());
}

namespace {

void skip_lines(int count) {
  while (count-- > 0) READ_NEXT_LINE();
}

void read_text(char* global) { COPY_STRING_GLOBAL(global, READ_NEXT_LINE()); }

std::int16_t read_number() { return DOS_ATOI(READ_NEXT_LINE()); }

std::int16_t read_flag(const char* word) { return std::strcmp(READ_NEXT_LINE(), word) == 0 ? 1 : 0; }

void read_set_flag(std::int16_t& target, const char* word) {
  if (std::strcmp(READ_NEXT_LINE(), word) == 0) target = 1;
}

// "COM2:" and the like. A line shorter than "COM" has no number after it;
// looking past its end would read what an earlier line left in GLINE.
std::int16_t read_port_after_com() {
  const char* line = READ_NEXT_LINE();
  return std::strlen(line) >= 3 ? DOS_ATOI(line + 3) : 0;
}

}  // namespace

void READ_DOOR_SYS() {
  open_drop_file("DOOR.SYS", "rt");
  KZSERIALPORT = read_port_after_com();
  std::int32_t speed = DOS_ATOL(READ_NEXT_LINE());
  KZBAUDRATE = KZSERIALPORT != 0 ? speed : 0;
  skip_lines(1);
  KZNODE = read_number();
  skip_lines(5);
  read_text(KZUSERNAME);
  read_text(KZCITYSTATE);
  read_text(KZPHONENUMBER);
  skip_lines(2);
  KZSECURITYLEVEL = read_number();
  skip_lines(3);
  KZMINUTESLEFT = read_number();
  KZANSICOLOR = read_flag("GR");
  skip_lines(15);
  read_text(KZALIAS);
  close_drop_file();
}

void READ_DORINFO1_DEF() {
  open_drop_file("DORINFO1.DEF", "rt");
  skip_lines(3);
  KZSERIALPORT = read_port_after_com();
  KZBAUDRATE = DOS_ATOL(READ_NEXT_LINE());
  skip_lines(1);
  read_text(KZUSERNAME);
  std::string full_name = KZUSERNAME;
  full_name += ' ';
  full_name += READ_NEXT_LINE();
  COPY_STRING_GLOBAL(KZUSERNAME, full_name.c_str());
  read_text(KZCITYSTATE);
  KZANSICOLOR = read_flag("1");
  KZSECURITYLEVEL = read_number();
  KZMINUTESLEFT = read_number();
  COPY_STRING_GLOBAL(KZALIAS, KZUSERNAME);
  close_drop_file();
}

void READ_CALLINFO_BBS() {
  open_drop_file("CALLINFO.BBS", "rt");
  read_text(KZUSERNAME);
  switch (static_cast<std::uint16_t>(DOS_ATOL(READ_NEXT_LINE()))) {
    case 0: KZBAUDRATE = 2400; break;
    case 1: KZBAUDRATE = 300; break;
    case 2: KZBAUDRATE = 1200; break;
    case 3: KZBAUDRATE = 9600; break;
    case 4: KZBAUDRATE = 19200; break;
    case 5: KZBAUDRATE = 0; break;
    default: break;
  }
  read_text(KZCITYSTATE);
  KZSECURITYLEVEL = read_number();
  KZMINUTESLEFT = read_number();
  KZANSICOLOR = read_flag("COLOR");
  skip_lines(10);
  read_text(KZPHONENUMBER);
  skip_lines(11);
  KZSERIALPORT = read_port_after_com();
  skip_lines(3);
  read_set_flag(KZERRORCORRECTING, "MNP/ARQ Connection");
  skip_lines(1);
  KZNODE = read_number();
  COPY_STRING_GLOBAL(KZALIAS, KZUSERNAME);
  close_drop_file();
}

void READ_SFDOORS_DAT() {
  open_drop_file("SFDOORS.DAT", "rt");
  skip_lines(1);
  read_text(KZUSERNAME);
  skip_lines(2);
  KZBAUDRATE = DOS_ATOL(READ_NEXT_LINE());
  KZSERIALPORT = read_number();
  KZMINUTESLEFT = read_number();
  skip_lines(2);
  KZANSICOLOR = read_flag("TRUE");
  KZSECURITYLEVEL = read_number();
  skip_lines(9);
  read_set_flag(KZERRORCORRECTING, "TRUE");
  skip_lines(2);
  KZNODE = read_number();
  COPY_STRING_GLOBAL(KZALIAS, KZUSERNAME);
  close_drop_file();
}

void READ_CHAIN_TXT() {
  open_drop_file("CHAIN.TXT", "rt");
  skip_lines(1);
  read_text(KZALIAS);
  read_text(KZUSERNAME);
  skip_lines(7);
  KZSECURITYLEVEL = read_number();
  skip_lines(2);
  KZANSICOLOR = read_flag("1");
  skip_lines(1);
  // The seconds pass through a signed 16-bit word, as in the DOS door, so
  // more than 32767 of them come out as a negative time.
  KZMINUTESLEFT = static_cast<std::int16_t>(read_number() / 60);
  skip_lines(3);
  KZBAUDRATE = DOS_ATOL(READ_NEXT_LINE());
  KZSERIALPORT = read_number();
  close_drop_file();
}

void READ_ZYNBBS_SYS() {
  open_drop_file("ZYNBBS.SYS", "rt");
  skip_lines(1);
  read_text(KZUSERNAME);
  skip_lines(1);
  KZSECURITYLEVEL = read_number();
  skip_lines(1);
  KZANSICOLOR = read_flag("Y");
  KZMINUTESLEFT = read_number();
  read_text(KZPHONENUMBER);
  skip_lines(2);
  KZNODE = read_number();
  KZSERIALPORT = read_number();
  KZBAUDRATE = DOS_ATOL(READ_NEXT_LINE());
  skip_lines(2);
  read_set_flag(KZERRORCORRECTING, "Y");
  skip_lines(2);
  read_text(KZALIAS);
  close_drop_file();
}

// The line is already open and, for telnet, already negotiated by the board:
// the door hands it to the PC to take over as COM1.
void READ_DOOR32_SYS() {
  open_drop_file("DOOR32.SYS", "rt");
  KZDOOR32COMMTYPE = read_number();
  const bool remote = KZDOOR32COMMTYPE == 1 || KZDOOR32COMMTYPE == 2;
  KZSERIALPORT = remote ? 1 : 0;
  KZDOOR32HANDLE = DOS_ATOL(READ_NEXT_LINE());
  if (remote) {
    hand_over_line(1, KZDOOR32HANDLE, KZDOOR32COMMTYPE == 2 ? HandedOverKind::telnet : HandedOverKind::serial);
    check_handed_over_line(2);
  }
  const std::int32_t speed = DOS_ATOL(READ_NEXT_LINE());
  KZBAUDRATE = !remote ? 0 : speed != 0 ? speed : NOMINAL_SPEED;
  skip_lines(2);
  read_text(KZUSERNAME);
  read_text(KZALIAS);
  KZSECURITYLEVEL = read_number();
  KZMINUTESLEFT = read_number();
  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MAXGRAPHICS. The kit has nothing
  // but ANSI to offer above plain text, so every graphics-capable caller
  // gets it; RIPscrip is asked of the terminal when line 7 wants it.
  const std::int16_t emulation = read_number();
  KZANSICOLOR = emulation >= 1 && emulation <= 4 ? 1 : 0;
  KZNODE = read_number();
  close_drop_file();
}
