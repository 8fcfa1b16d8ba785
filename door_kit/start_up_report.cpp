// DOOR --diagnose: what the door found at start-up and how it would serve
// the caller, one fact a line on its standard output, without a session.
#include "door_kit/start_up_report.h"

#include <cstring>
#include <string>

#include "door_kit/bbsdev_drop_file.h"
#include "door_kit/doorkit.h"
#include "platform/caller_window.h"
#include "platform/outside.h"

namespace {

// Prints what the kit's globals and the parsed drop file hold, one "name: value" line per fact,
// and parses nothing itself. The configuration and drop-file reports both print the shared
// GFILENAME, which open_drop_file overwrites, so each has to run while its own file's name is
// still there. The session report comes last because it ends the program. The flag here is set by
// NOTE_WIRED_LINE_TAKEN and read by report_line, so it must be set before the session report.
bool g_wired_line_taken = false;

void fact(const char* what, const std::string& value) { dos_printf("%s: %s\n", what, value.c_str()); }

std::string yes_no(bool value) { return value ? "yes" : "no"; }

std::string number(long long value) { return std::to_string(value); }

void report_bbsdev(const BbsdevDropFile& f) {
  // Indexed by the numeric value of f.comm, so the order must follow the enum: value 2 prints
  // "socket". A new enum value needs its word here.
  static constexpr const char* COMMS[] = {"local", "stdio", "socket", "serial", "winserial", "uart", "fossil"};
  const auto line = [](int n, const char* name, const std::string& value) {
    dos_printf("drop file line %d, %s: %s\n", n, name, value.c_str());
  };
  line(1, "format version", "1." + number(f.minor_version));
  line(2, "comm type", COMMS[static_cast<int>(f.comm)]);
  line(3, "its parameter", f.comm_parameter.empty() ? "(none)" : f.comm_parameter);
  line(4, "alias", f.alias);
  line(5, "user key", f.user_key);
  line(6, "columns", number(f.columns));
  line(7, "rows", number(f.rows));
  line(8, "ANSI", yes_no(f.ansi));
  line(9, "RIPscrip", yes_no(f.ripscrip));
  line(10, "CTerm version", f.cterm_version.empty() ? "(none)" : f.cterm_version);
  line(11, "logoff time", f.logoff_limited ? f.logoff : "(none: no limit)");
  line(12, "character set", f.charset + (f.utf8 ? " (utf8)" : " (cp437)"));
  line(13, "language", f.language.empty() ? "(none)" : f.language);
  line(14, "board's software", f.board_software);
  line(15, "board's name", f.board_name);
  line(16, "sysop's name", f.sysop_name.empty() ? "(none: the configuration's)" : f.sysop_name);
  // The two named ranks print a fixed text; f.level is shown only for the other access values.
  line(17, "access level",
       f.access == BbsdevDropFile::Access::sysop     ? "sysop (security level 255)"
       : f.access == BbsdevDropFile::Access::cosysop ? "cosysop (security level 254)"
                                                     : number(f.level));
  line(18, "node", number(f.node));
  line(19, "local display", yes_no(f.local_display));
}

void report_line() {
  // Speed 0 marks a local session, so the function returns before any COM port is asked about.
  if (KZBAUDRATE == 0) {
    fact("line", "none: a local session (no caller on a serial port)");
    return;
  }
  // This line is extra: the COM line below is still printed after it.
  if (g_wired_line_taken) {
    fact("line", "the drop file says local, but COM1 is wired: a remote session on it at " + number(KZBAUDRATE));
  }
  fact("line", "COM" + number(KZSERIALPORT) + " at " + number(KZBAUDRATE) + " bit/s" +
                   (KZFOSSIL ? " through the FOSSIL" : KZNONSTANDARDIRQ ? ", interrupt line " + number(KZNONSTANDARDIRQ) : ""));
  for (const std::string& line : com_port_facts(KZSERIALPORT)) dos_printf("%s\n", line.c_str());
}

void report_caller_size() {
  int rows = 0, columns = 0;
  const char* origin = nullptr;
  // A local session never asks the line, since the speed is tested first. In that case origin
  // stays null, so it may be used only under from_line. The rows and columns received here are not
  // printed; the size comes from the globals.
  const bool from_line = KZBAUDRATE != 0 && caller_window_size(KZSERIALPORT, rows, columns, &origin);
  const bool known = KZCALLERSIZE() != 0;
  const std::string size = number(KZCALLERCOLUMNS) + " x " + number(KZCALLERROWS);
  if (from_line) {
    fact("caller's size", size + ", from " + origin);
  } else if (known) {
    fact("caller's size", size + ", from the drop file");
  } else {
    fact("caller's size", size + ", the default (a telnet client reports its own when it connects)");
  }
}

void report_time() {
  // The no-limit marker is tested before the test against 0, because a nonzero marker would
  // otherwise be reported as a countdown.
  if (KZLOGOFFTIME == KZNOLOGOFFTIME) {
    fact("time left", "no limit, the board set none");
  } else if (KZLOGOFFTIME != 0) {
    // The pointer is null when the caller came with another kind of drop file; the line then ends
    // without the clock time.
    const BbsdevDropFile* f = BBSDEV_DRP_READ();
    fact("time left", number(KZTIMELEFT()) + " minutes, counting down to the board's logoff time" +
                          (f ? " " + f->logoff : std::string()));
  } else {
    fact("time left", number(KZMINUTESLEFT) + " minutes, from the drop file");
  }
}

void report_emulation() {
  static constexpr const char* TYPES[] = {"ANSI", "RIP", "FULLRIP"};
  std::string emulation = KZEMULATORTYPE <= 2 ? TYPES[KZEMULATORTYPE] : "ANSI";
  if (KZEMULATORTYPE != 0) {
    // KZINITIALIZE keeps the RIP type in a local session without asking, and drops to ANSI when
    // the query gets no RIPscrip answer. The report ends before that query, so for a remote caller
    // it can only name the condition.
    emulation += KZBAUDRATE == 0 ? ", kept in a local session" : ", once the caller's terminal answers the RIPscrip query (ANSI otherwise)";
  }
  fact("emulation", emulation);
  fact("caller's ANSI colour", yes_no(KZANSICOLOR != 0));
  if (KZEMULATORTYPE == 2) {
    const std::string font = dos_find_data_file("ZYNRIP.FNT");
    // A missing font ends the report with status 1, before "ready" is printed.
    if (!FILE_EXISTS(font.c_str())) dos_exit_with_message(1, "Unable to open ZYNRIP.FNT!\n");
    fact("RIPscrip font", font);
  }
}

}  // namespace

void NOTE_WIRED_LINE_TAKEN() { g_wired_line_taken = true; }

void REPORT_CONFIGURATION(const char* board_type, const char* folder_as_read) {
  fact("configuration", GFILENAME);
  fact("configuration line 1, board type", board_type);
  std::string folder = folder_as_read;
  if (std::strcmp(folder_as_read, DOORFILEPATH) != 0) folder += " (DOORKIT_DROP_FOLDER: " + std::string(DOORFILEPATH) + ")";
  fact("configuration line 2, drop-file folder", folder);
  fact("configuration line 3, board's name", KZBBSNAME);
  fact("configuration line 4, sysop's name", KZSYSOPNAME);
  // With 0 here, KZINITIALIZE sets the port to the drop file's speed instead.
  fact("configuration line 5, locked speed", KZLOCKEDBAUDRATE ? number(KZLOCKEDBAUDRATE) : "0 (not locked)");
  fact("configuration line 6, serial access",
       KZFOSSIL           ? "FOSSIL (a driver answers)"
       : KZNONSTANDARDIRQ ? "the kit's UART driver on interrupt line " + number(KZNONSTANDARDIRQ)
                          : "the kit's UART driver on the port's standard interrupt line");
  static constexpr const char* TYPES[] = {"ANSI", "RIP", "FULLRIP"};
  fact("configuration line 7, emulation", KZEMULATORTYPE <= 2 ? TYPES[KZEMULATORTYPE] : "ANSI");
}

void REPORT_LOCAL_LOGON() { fact("logon", "local: the door would ask the sysop's name at the console"); }

void REPORT_DROP_FILE(const char* board_type) {
  fact("drop file", GFILENAME);
  // A non-null result means the numbered lines tell everything, so the general facts below are
  // skipped.
  if (const BbsdevDropFile* f = BBSDEV_DRP_READ()) {
    report_bbsdev(*f);
    return;
  }
  fact("drop file, caller's name", KZUSERNAME);
  fact("drop file, alias", KZALIAS);
  fact("drop file, city and state", KZCITYSTATE);
  fact("drop file, phone number", KZPHONENUMBER);
  fact("drop file, security level", number(KZSECURITYLEVEL));
  fact("drop file, minutes left", number(KZMINUTESLEFT));
  fact("drop file, node", number(KZNODE));
  fact("drop file, COM port", number(KZSERIALPORT));
  fact("drop file, speed", number(KZBAUDRATE));
  fact("drop file, ANSI", yes_no(KZANSICOLOR != 0));
  fact("drop file, error-correcting", yes_no(KZERRORCORRECTING != 0));
  if (std::strcmp(board_type, "DOOR32") == 0) {
    // Only 1 and 2 count as remote, as in READ_DOOR32_SYS; every other number is labelled local.
    fact("drop file line 1, comm type", number(KZDOOR32COMMTYPE) + (KZDOOR32COMMTYPE == 2   ? " (telnet)"
                                                                    : KZDOOR32COMMTYPE == 1 ? " (serial)"
                                                                                            : " (local)"));
    fact("drop file line 2, handle", number(KZDOOR32HANDLE));
  }
}

void REPORT_SESSION() {
  report_line();
  report_caller_size();
  // Only a remote caller is asked for a missing name, matching the condition at the end of
  // KZINITIALIZE.
  if (KZUSERNAME[0] == '\0') {
    fact("caller", KZBAUDRATE != 0 ? "no name given: the door would ask the caller for it" : "no name given");
  } else {
    fact("caller", std::string(KZUSERNAME) + " (first name " + KZUSERFIRSTNAME + ", alias " + KZALIAS + ")");
  }
  fact("user key", *KZUSERKEY ? KZUSERKEY : "(none)");
  fact("security level", number(KZSECURITYLEVEL));
  fact("node", number(KZNODE));
  report_time();
  report_emulation();
  // Must stay behind report_emulation, which can still end the program with status 1: "ready"
  // tells that every check passed.
  dos_printf("ready\n");
  // KZINITIALIZE relies on this not returning, since its next steps open the port and start the
  // session.
  dos_exit(0);
}
