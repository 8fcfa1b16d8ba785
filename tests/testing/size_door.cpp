// A door that shows its caller's window as the line reports it (or, with
// SIZE_DOOR_ASKS=1, as the terminal answers), and how many keys have come;
// 'q' ends it with that count.
#include <cstdlib>
#include <cstring>

#include "door_kit/doorkit.h"
#include "host/wiring/wiring.h"

namespace {

int MAIN(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  const char* asks = std::getenv("SIZE_DOOR_ASKS");
  for (int keys = 0;; ++keys) {
    const int known = asks && std::strcmp(asks, "1") == 0 ? KZASKCALLERSIZE() : KZCALLERSIZE();
    KZPRINTF("\r%s %dx%d keys %d ", known ? "size" : "none", KZCALLERCOLUMNS, KZCALLERROWS, keys);
    if (KZGETCH() == 'q') return keys;
  }
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(MAIN, argc, argv); }
