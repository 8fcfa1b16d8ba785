// Door start-up and shutdown.
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "console/console.h"
#include "door_kit/doorkit.h"
#include "door_kit/start_up_report.h"
#include "emulation/ansi_emulator.h"
#include "emulation/emulator.h"
#include "emulation/rip/rip_emulator.h"
#include "platform/outside.h"
#include "platform/session.h"

namespace {

// The kit upper-cases its arguments in place, as the DOS program does; on
// Linux that would change the command line `ps` and `pgrep -f` read, so
// the kit works on a copy of it.
std::vector<std::string> g_arguments;
std::vector<char*> g_argument_pointers;

char** copy_arguments(int argc, char** argv) {
  g_arguments.assign(argv, argv + argc);
  g_argument_pointers.clear();
  for (std::string& argument : g_arguments) g_argument_pointers.push_back(argument.data());
  g_argument_pointers.push_back(nullptr);
  return g_argument_pointers.data();
}

void describe_this_session() {
  pc::DoorSession session;
  session.node = &KZNODE;
  session.caller = KZUSERNAME;
  session.door = KZDOORNAME;
  session.minutes_on = KZTIMEON;
  session.minutes_left = KZTIMELEFT;
  session.baud = &KZBAUDRATE;
  session.port = &KZSERIALPORT;
  pc::describe_session(session);
}

// A caller who comes without a name (a door server's guest, an SSH key
// that carries none) is asked for one, as the sysop is at a local logon.
// What reaches the name is printable: no control byte of the caller's
// becomes part of what the door shows elsewhere.
void ask_caller_name() {
  while (KZUSERNAME[0] == '\0') {
    KZPRINTF("\xfe Please enter your name: ");
    char typed[81];
    KZGETS(typed, sizeof typed);
    std::string name;
    for (const char* c = typed; *c; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte >= 0x20 && byte != 0x7F) name += *c;
    }
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    COPY_STRING_GLOBAL(KZUSERNAME, name.c_str());
  }
  if (KZALIAS[0] == '\0') COPY_STRING_GLOBAL(KZALIAS, KZUSERNAME);
  COPY_STRING_GLOBAL(KZUSERFIRSTNAME, KZUSERNAME);
  if (char* space = std::strchr(KZUSERFIRSTNAME, ' ')) *space = '\0';
  DISPLAY_STATUS_LINE();
}

}  // namespace

void KZINITIALIZE(int argc, char** argv) {
  KZ_ARGC = argc;
  KZ_ARGV = copy_arguments(argc, argv);
  DETECT_MULTITASKER();
  UIINITIALIZE();
  READ_CONFIG_FILE();

  COPY_STRING_GLOBAL(KZUSERFIRSTNAME, KZUSERNAME);
  if (char* space = std::strchr(KZUSERFIRSTNAME, ' ')) *space = '\0';
  if (diagnosing()) REPORT_SESSION();
  // The sysop's tools know the call from here on, also while the port
  // still waits for its caller (whose name, where the drop file has none,
  // comes once the caller is there).
  describe_this_session();

  KZCOMMOPEN(KZSERIALPORT);
  KZCOMMSETPORT(KZLOCKEDBAUDRATE ? KZLOCKEDBAUDRATE : KZBAUDRATE, 8, 0, 1);
  dos_atexit(DOOR_EXIT_HANDLER);

  RECORD_LOGON_TIME();

  UIFILL(1, 1, 25, 80, ' ', 7);
  UICURSORMOVE(1, 1);
  DISPLAY_STATUS_LINE();

  if (KZEMULATORTYPE == 1 || KZEMULATORTYPE == 2) {
    if (KZBAUDRATE == 0 || KZDETECTRIPSCRIP()) {
      KZRIPSCRIP = 1;
    } else {
      KZEMULATORTYPE = 0;
    }
  }

  // With RIP the sysop reads the text through the ANSI emulator; only FULLRIP
  // renders the RIPscrip locally.
  if (KZEMULATORTYPE == 2) {
    TERMINAL = new RIPEMULATORCLASS;
  } else {
    TERMINAL = new KZANSIEMULATORCLASS;
  }
  TERMINAL->ENABLE();
  emulator_watchdog = END_IF_CARRIER_LOST;

  if (KZEMULATORTYPE != 0) KZCOMMPUTS("!|*\r\n");
  if (KZBAUDRATE != 0 && KZUSERNAME[0] == '\0') ask_caller_name();
}

void RECORD_LOGON_TIME() {
  dostime_t now;
  dos_gettime(&now);
  TIMEONH = now.hour;
  TIMEONM = now.minute;
  TIMEONS = now.second;
}

void DOOR_EXIT_HANDLER() {
  if (TERMINAL) {
    if (KZEMULATORTYPE != 0) KZDISPLAYRIPSTRING("!|*\r\n");
    KZCLRSCR();
    KZSETCOLOR(7, 0);
    TERMINAL->DISABLE();
  }
  delay(1000);
  KZCOMMCLOSE();
  UIFILL(1, 1, 25, 80, ' ', 7);
  UICURSORMOVE(1, 1);
}
