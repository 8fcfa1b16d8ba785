// Quellix v1.1: tells the caller that the door is in use and waits for one
// key, whose code becomes the exit status.
#include "door_kit/doorkit.h"
#include "host/wiring/wiring.h"

namespace {

int MAIN(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  COPY_STRING_GLOBAL(KZDOORNAME, "Quellix v1.1");
  KZCLRSCR();
  KZGOTOXY(25, 9);
  KZSETCOLOR(10, 8);
  KZPRINTF("Sorry... \x1b[0;31;40m%s", KZUSERNAME);
  KZGOTOXY(30, 10);
  KZSETCOLOR(10, 8);
  KZPRINTF("... This door is in use.\n");
  KZGOTOXY(27, 11);
  KZSETCOLOR(14, 8);
  KZPRINTF("Please try again later!\n");
  KZGOTOXY(17, 18);
  KZSETCOLOR(4, 0);
  KZPRINTF("Press any key to return to the \x1b[1;35;40m%s\x1b[0;31;40m...", KZBBSNAME);
  return KZGETCH();
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(MAIN, argc, argv); }
