#include "host/wiring/door_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

namespace host {
namespace {

const char* program_name(const char* argv0) {
  if (!argv0 || !*argv0) return "door";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

void print_usage(std::FILE* out, const char* name) {
  std::fprintf(out,
               "usage: %s [--diagnose] [--] CONFIG_FILE [LOCAL]\n"
               "       %s --help | --version\n"
               "\n"
               "A BBS door on the Quellix door kit. The board starts it for one caller with\n"
               "the door's configuration, seven lines: the board type (GAP, PCB, SF, RBBS,\n"
               "WC, ZYNBBS, WWIV or DOOR32), the folder of the drop file the board wrote,\n"
               "the board's name, the sysop's name, the locked port speed or 0, FOSSIL or\n"
               "the port's interrupt line (0: the standard one), and ANSI, RIP or FULLRIP.\n"
               "With LOCAL the sysop logs on at the console instead of a drop file.\n"
               "\n"
               "  --diagnose     read the configuration and the drop file as a call would,\n"
               "                 print what was found and how the caller would be served,\n"
               "                 one fact a line, and end: no line opened, no session\n"
               "  -h, --help     this text\n"
               "  -V, --version  the door kit's version\n"
               "  --             the end of the options: a CONFIG_FILE may start with '-'\n"
               "\n"
               "The environment wires the PC to this machine (see the sysop's guide):\n"
               "  DOORKIT_COM1 ... DOORKIT_COM4  the caller's line: tcp-listen:[HOST:]PORT,\n"
               "                 ws-listen:[HOST:]PORT, tcp:HOST:PORT, fd:N, stdio, pty or a\n"
               "                 device such as /dev/ttyS0, with ,telnet ,raw ,irq=N\n"
               "                 ,charset=cp437|utf8|auto\n"
               "  DOORKIT_FOSSIL=1  a FOSSIL driver over the same lines\n"
               "  DOORKIT_SCREEN=terminal|none, DOORKIT_GRAPHICS=sdl|sixel|none,\n"
               "  DOORKIT_ADAPTER=vga|ega|cga|mda  the sysop's side\n"
               "  DOORKIT_CHARSET, DOORKIT_RECORD, DOORKIT_DROP_FOLDER, DOORKIT_DOOR32_LINE,\n"
               "  DOORKIT_DRIVE_C (any letter), DOORKIT_DATA_FOLDER\n"
               "\n"
               "Exit status: 0 when the kit ended the session (carrier lost, inactivity,\n"
               "time used up, the sysop's F9, a signal), 1 for a start-up error, otherwise\n"
               "the door's own (Quellix: the key pressed).\n",
               name, name);
}

}  // namespace

const char* quellix_version() { return QUELLIX_VERSION; }

int take_door_options(int& argc, char**& argv, bool& diagnose) {
  constexpr int DIAGNOSE = 256;
  static const option LONG_OPTIONS[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"diagnose", no_argument, nullptr, DIAGNOSE},
      {nullptr, 0, nullptr, 0},
  };
  diagnose = false;
  const char* name = program_name(argc > 0 ? argv[0] : nullptr);
  // "+": the options end at the first argument that is none, so a door's
  // own arguments after its configuration are left as they are.
  opterr = 0;
  optind = 1;
  for (int at = optind, c; (c = getopt_long(argc, argv, "+hV", LONG_OPTIONS, nullptr)) != -1; at = optind) {
    switch (c) {
      case DIAGNOSE:
        diagnose = true;
        break;
      case 'h':
        print_usage(stdout, name);
        return 0;
      case 'V':
        std::printf("%s, on the Quellix door kit %s\n", name, quellix_version());
        return 0;
      default:
        // The whole argument, which may be a configuration meant to follow "--".
        std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help'.\n", name, argv[at], name);
        return 1;
    }
  }
  // What the door gets is its name and its own arguments.
  if (optind > 1) {
    argv[optind - 1] = argv[0];
    argv += optind - 1;
    argc -= optind - 1;
  }
  optind = 1;
  return -1;
}

}  // namespace host
