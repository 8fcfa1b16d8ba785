// A lightbar menu: the caller moves a highlighted bar with the cursor keys
// and picks an entry with Enter (or its first letter). KZCALLERKEYS makes
// the caller's arrow keys arrive as the same codes as the sysop's.
//
//   g++ lightbar_door.cpp $(pkg-config --cflags --libs quellix-doorkit) -o lightbar_door
//   ./lightbar_door door.cfg       (or: ./lightbar_door door.cfg LOCAL)
#include <door_kit/doorkit.h>
#include <host/wiring/wiring.h>

namespace {

constexpr int KEY_UP = 328, KEY_DOWN = 336, KEY_HOME = 327, KEY_END = 335;
constexpr const char* ENTRIES[] = {"Read the news", "Play a round", "See the high scores", "Leave the door"};
constexpr int COUNT = sizeof ENTRIES / sizeof ENTRIES[0];
constexpr int TOP_ROW = 6, COLUMN = 28, WIDTH = 24;

void draw_entry(int index, bool lit) {
  KZGOTOXY(COLUMN, TOP_ROW + index * 2);
  if (lit) {
    KZSETCOLOR(15, 1);
  } else {
    KZSETCOLOR(7, 0);
  }
  KZPRINTF(" %-*s", WIDTH - 1, ENTRIES[index]);
}

// The entry the caller picked.
int run_menu() {
  int chosen = 0;
  for (int i = 0; i < COUNT; ++i) draw_entry(i, i == chosen);
  for (;;) {
    const int key = KZGETCH();
    int next = chosen;
    if (key == KEY_UP) next = (chosen + COUNT - 1) % COUNT;
    if (key == KEY_DOWN) next = (chosen + 1) % COUNT;
    if (key == KEY_HOME) next = 0;
    if (key == KEY_END) next = COUNT - 1;
    if (key == 13) return chosen;
    for (int i = 0; i < COUNT; ++i) {
      if (key < 256 && (key | 0x20) == (ENTRIES[i][0] | 0x20)) return i;
    }
    if (next != chosen) {
      draw_entry(chosen, false);
      draw_entry(next, true);
      chosen = next;
    }
  }
}

int lightbar(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  COPY_STRING_GLOBAL(KZDOORNAME, "Lightbar Door");
  KZCALLERKEYS = 1;
  for (;;) {
    KZCLRSCR();
    KZSETCOLOR(14, 0);
    KZGOTOXY(COLUMN, 3);
    KZPRINTF("Welcome, %s", KZUSERFIRSTNAME);
    const int picked = run_menu();
    if (picked == COUNT - 1) return 0;
    KZGOTOXY(1, TOP_ROW + COUNT * 2 + 1);
    KZSETCOLOR(11, 0);
    KZPRINTF("You picked \"%s\". Press a key...", ENTRIES[picked]);
    KZGETCH();
  }
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(lightbar, argc, argv); }
