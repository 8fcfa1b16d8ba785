// A small door built on the installed door kit: asks the caller for a
// wish, shows how much time is left and waits for a key.
//
//   g++ hello_door.cpp $(pkg-config --cflags --libs quellix-doorkit) -o hello_door
//   ./hello_door door.cfg          (or: ./hello_door door.cfg LOCAL)
#include <door_kit/doorkit.h>
#include <host/wiring/wiring.h>

namespace {

int hello(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  COPY_STRING_GLOBAL(KZDOORNAME, "Hello Door");
  KZCLRSCR();
  KZSETCOLOR(11, 0);
  KZPRINTF("Hello, %s! Welcome to %s.\n\n", KZUSERFIRSTNAME, KZBBSNAME);
  KZSETCOLOR(7, 0);
  KZPRINTF("What would you wish for? ");
  char wish[61];
  KZGETS(wish, sizeof wish);
  KZSETCOLOR(14, 0);
  KZPRINTF("May \"%s\" come true. You have %d minutes left.\n", wish, KZTIMELEFT());
  KZSETCOLOR(7, 0);
  KZPRINTF("Press any key to return to the board...");
  KZGETCH();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(hello, argc, argv); }
