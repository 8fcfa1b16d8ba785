// The door's configuration file and the local logon.
#include <cstring>

#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "door_kit/drop_files.h"
#include "door_kit/start_up_report.h"
#include "platform/outside.h"

namespace {

// DOORFILEPATH as the sysop wrote it, before the upper-casing its messages
// show: on Linux the case of a name can tell two files apart.
char drop_folder_as_typed[sizeof DOORFILEPATH];

void copy_line(char* destination, std::size_t size, const char* line) {
  std::size_t n = strnlen(line, size - 1);
  std::memcpy(destination, line, n);
  destination[n] = '\0';
}

void local_logon() {
  dos_printf("\xfe Local Logon\n");
  do {
    dos_printf("\xfe Please enter your name: ");
    if (!dos_getline(KZUSERNAME, sizeof KZUSERNAME)) {
      // Standard input has ended: asking again would wait forever.
      dos_printf("\n");
      dos_exit(1);
    }
  } while (KZUSERNAME[0] == '\0');
  COPY_STRING_GLOBAL(KZALIAS, KZUSERNAME);
}

struct BoardType {
  const char* keyword;
  void (*reader)();
};

constexpr BoardType BOARD_TYPES[] = {
    {"GAP", READ_DOOR_SYS},        {"PCB", READ_PCBOARD_SYS},   {"SF", READ_SFDOORS_DAT},
    {"RBBS", READ_DORINFO1_DEF},   {"WC", READ_CALLINFO_BBS},   {"ZYNBBS", READ_ZYNBBS_SYS},
    {"WWIV", READ_CHAIN_TXT},      {"DOOR32", READ_DOOR32_SYS}, {"BBSDEV", READ_BBSDEV_DRP},
};

// Drop files lie about the line: a board may write "local" (DOOR.SYS COM0:,
// DOOR32.SYS comm type 0) while it hands the caller over on a line the
// machine has wired to COM1. The line that is there wins.
void take_the_wired_line() {
  if (KZBAUDRATE != 0 || !com_port_wired(1)) return;
  KZSERIALPORT = 1;
  KZBAUDRATE = speed_of_unnamed_line();
  NOTE_WIRED_LINE_TAKEN();
}

}  // namespace

char* GET_LINE(DOSFILE* stream, char* buffer, int size) {
  if (dos_feof(stream)) return nullptr;
  if (!dos_fgets(buffer, size, stream)) return nullptr;
  std::size_t length = std::strlen(buffer);
  if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = '\0';
  while (length > 0 && buffer[length - 1] == ' ') buffer[--length] = '\0';
  std::size_t lead = 0;
  while (buffer[lead] == ' ') ++lead;
  if (lead) std::memmove(buffer, buffer + lead, length - lead + 1);
  return buffer;
}

char* READ_NEXT_LINE() {
  if (!GET_LINE(GFILE, GLINE, 256)) {
    dos_printf("\xfe Error reading file: %s!\n\a\a", GFILENAME);
    dos_exit(1);
  }
  return GLINE;
}

const char* drop_folder_for_lookup() {
  char upper[sizeof drop_folder_as_typed];
  std::strcpy(upper, drop_folder_as_typed);
  DOS_STRUPR(upper);
  return std::strcmp(upper, DOORFILEPATH) == 0 ? drop_folder_as_typed : DOORFILEPATH;
}

int FILE_EXISTS(const char* path) { return dos_access(path, 0) == 0 ? 1 : 0; }

void READ_CONFIG_FILE() {
  if (KZ_ARGC < 2) {
    dos_printf("\xfe ERROR: Config file name not specified on command line!\a\a\n");
    dos_exit(1);
  }
  char typed[sizeof GFILENAME];
  copy_line(typed, sizeof typed, KZ_ARGV[1]);
  DOS_STRUPR(KZ_ARGV[1]);
  copy_line(GFILENAME, sizeof GFILENAME, KZ_ARGV[1]);
  GFILE = dos_fopen(typed, "rt");
  // The door's data files may lie beside its configuration.
  char* folder_end = std::strrchr(typed, '/');
  if (char* backslash = std::strrchr(typed, '\\'); backslash && (!folder_end || backslash > folder_end)) folder_end = backslash;
  if (folder_end) {
    const char root[] = {*folder_end, '\0'};
    *folder_end = '\0';
    dos_add_data_folder(folder_end == typed ? root : typed);
  }
  if (!GFILE) {
    dos_printf("\xfe ERROR: Unable to open file: %s!\a\a\n", KZ_ARGV[1]);
    dos_exit(1);
  }

  char board_type[256];
  copy_line(board_type, sizeof board_type, READ_NEXT_LINE());
  COPY_STRING_GLOBAL(DOORFILEPATH, READ_NEXT_LINE());
  char folder_as_read[sizeof DOORFILEPATH];
  std::strcpy(folder_as_read, DOORFILEPATH);
  // A board that names the node's folder when it starts the door lets one
  // configuration serve every node.
  const char* drop_folder = dos_drop_folder();
  if (*drop_folder) COPY_STRING_GLOBAL(DOORFILEPATH, drop_folder);
  COPY_STRING_GLOBAL(KZBBSNAME, READ_NEXT_LINE());
  COPY_STRING_GLOBAL(KZSYSOPNAME, READ_NEXT_LINE());
  KZLOCKEDBAUDRATE = DOS_ATOL(READ_NEXT_LINE());

  READ_NEXT_LINE();
  if (std::strcmp(GLINE, "FOSSIL") == 0) {
    if (!KZDETECTFOSSIL()) {
      dos_printf("\xfe ERROR: FOSSIL driver not present!\a\a\n");
      dos_exit(1);
    }
  } else {
    KZNONSTANDARDIRQ = DOS_ATOI(GLINE);
    if (KZNONSTANDARDIRQ < 0 || KZNONSTANDARDIRQ > 15) {
      dos_printf("\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n");
      dos_exit(1);
    }
  }

  READ_NEXT_LINE();
  if (std::strcmp(GLINE, "ANSI") == 0) {
    KZEMULATORTYPE = 0;
  } else if (std::strcmp(GLINE, "RIP") == 0) {
    KZEMULATORTYPE = 1;
  } else if (std::strcmp(GLINE, "FULLRIP") == 0) {
    KZEMULATORTYPE = 2;
  }

  dos_fclose(GFILE);
  GFILE = nullptr;
  if (diagnosing()) REPORT_CONFIGURATION(board_type, folder_as_read);

  if (KZ_ARGC >= 3 && std::strcmp(DOS_STRUPR(KZ_ARGV[2]), "LOCAL") == 0) {
    if (diagnosing()) {
      REPORT_LOCAL_LOGON();
      return;
    }
    local_logon();
    return;
  }

  std::size_t length = std::strlen(DOORFILEPATH);
  if (length == 0 || DOORFILEPATH[length - 1] != '\\') {
    // A value of the full 80 characters gives up its last one for the
    // separator, so the string global never overflows.
    if (length == 80) --length;
    DOORFILEPATH[length] = '\\';
    DOORFILEPATH[length + 1] = '\0';
  }
  std::strcpy(drop_folder_as_typed, DOORFILEPATH);
  DOS_STRUPR(DOORFILEPATH);
  DOS_STRUPR(board_type);
  // A board sets BBSDEV_DRP only when it wrote that file for this call.
  if (*bbsdev_drop_file_path()) std::strcpy(board_type, "BBSDEV");
  for (const BoardType& type : BOARD_TYPES) {
    if (std::strcmp(board_type, type.keyword) == 0) {
      type.reader();
      if (diagnosing()) REPORT_DROP_FILE(board_type);
      take_the_wired_line();
      // A port that is not there reports carrier for ever: the caller would
      // never be answered and the door would sit out its inactivity limit.
      if (KZBAUDRATE != 0 && (KZSERIALPORT < 1 || KZSERIALPORT > 4)) {
        dos_printf("\xfe ERROR: Invalid serial port COM%d!\a\a\n", KZSERIALPORT);
        dos_exit(1);
      }
      return;
    }
  }
  dos_printf("\xfe Invalid BBS type %s!\a\a\n", board_type);
  dos_exit(1);
}
