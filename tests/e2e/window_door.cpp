// A door for the window tests: a local RIPscrip session whose screen holds
// two mouse fields split at EGA row 100, "A" above and "B" below. It reports
// every key it gets on standard error ("key A") and ends with "q".
#include <cstdio>

#include "door_kit/doorkit.h"
#include "host/wiring.h"

namespace {

int MAIN(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  COPY_STRING_GLOBAL(KZDOORNAME, "Window Door");
  // 0,0-639,99 and 0,100-639,349 in MegaNums.
  KZDISPLAYRIPSTRING("!|1K|1M000000HR2R0000000A|1M00002SHR9P0000000B\r\n");
  std::fprintf(stderr, "fields ready\n");
  for (;;) {
    const int key = KZGETCH();
    std::fprintf(stderr, "key %c\n", key);
    if (key == 'q') return 0;
  }
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(MAIN, argc, argv); }
