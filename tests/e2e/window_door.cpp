// A door for the window tests: a local RIPscrip session that shows the scene
// WINDOW_DOOR_SCENE names, if any, and holds two mouse fields split at EGA row 100, "A" above and "B" below. It reports
// every key it gets on standard error ("key A") and ends with "q".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door_kit/doorkit.h"
#include "host/wiring/wiring.h"

namespace {

int MAIN(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  COPY_STRING_GLOBAL(KZDOORNAME, "Window Door");
  // A scene to show first, for the views of the graphics screen.
  if (const char* scene = std::getenv("WINDOW_DOOR_SCENE")) KZDISPLAYRIPFILE(scene);
  // 0,0-639,99 and 0,100-639,349 in MegaNums; WINDOW_DOOR_FIELDS=0 keeps
  // the scene's own fields instead.
  const char* fields = std::getenv("WINDOW_DOOR_FIELDS");
  if (!fields || std::string(fields) != "0") KZDISPLAYRIPSTRING("!|1K|1M000000HR2R0000000A|1M00002SHR9P0000000B\r\n");
  // On a terminal the report goes to the file WINDOW_DOOR_LOG names instead.
  const char* log_name = std::getenv("WINDOW_DOOR_LOG");
  std::FILE* log = log_name ? std::fopen(log_name, "w") : stderr;
  if (!log) return 1;
  std::fprintf(log, "fields ready\n");
  std::fflush(log);
  for (;;) {
    const int key = KZGETCH();
    std::fprintf(log, "key %c\n", key);
    std::fflush(log);
    if (key == 'q') return 0;
  }
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(MAIN, argc, argv); }
