// A door for the fault tests that waits where Quellix never does: at the
// More prompt of a paged text file, and in line input. The file is named by
// FAULT_DOOR_FILE; the exit status is the length of the line typed.
#include <cstdlib>
#include <cstring>

#include "door_kit/doorkit.h"
#include "host/wiring/wiring.h"

namespace {

int MAIN(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  COPY_STRING_GLOBAL(KZDOORNAME, "Fault Door");
  KZCLRSCR();
  const char* file = std::getenv("FAULT_DOOR_FILE");
  if (file) KZDISPLAYFILE(file);
  KZPRINTF("Your answer: ");
  char line[41];
  KZGETS(line, sizeof line);
  return static_cast<int>(std::strlen(line));
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(MAIN, argc, argv); }
