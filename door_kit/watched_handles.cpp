// A door's own sources of news in the kit's wait, and a line shown to the
// caller without breaking the line being typed.
#include <cstring>

#include "console/console.h"
#include "door_kit/doorkit.h"

namespace {

constexpr int MOST_WATCHED = 8;
constexpr int SHOWN_COLUMNS = 79;  // a line of 80 would wrap on the caller's side

struct Watched {
  int handle;
  void (*on_news)(void*);
  void* context;
};
Watched g_watched[MOST_WATCHED];
int g_watched_count = 0;
bool g_serving = false;

// A control byte or DEL shows as ^X, so that no byte of a shown text moves
// the cursor or starts a sequence on either screen.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A cell of the kept row sent again: a control the screen shows as a glyph
// would act as a control on the caller's side.
bool acts_on_the_caller(unsigned char c) {
  return c == 0 || c == 7 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 27;
}

}  // namespace

int KZWATCHHANDLE(int handle, void (*on_news)(void* context), void* context) {
  if (handle < 0 || !on_news) return 0;
  for (int i = 0; i < g_watched_count; ++i) {
    if (g_watched[i].handle == handle) {
      g_watched[i] = {handle, on_news, context};
      return 1;
    }
  }
  if (g_watched_count == MOST_WATCHED) return 0;
  g_watched[g_watched_count++] = {handle, on_news, context};
  return 1;
}

void KZUNWATCHHANDLE(int handle) {
  for (int i = 0; i < g_watched_count; ++i) {
    if (g_watched[i].handle != handle) continue;
    g_watched[i] = g_watched[--g_watched_count];
    return;
  }
}

void WATCH_HANDLES_IN_NEXT_WAIT() {
  int handles[MOST_WATCHED];
  for (int i = 0; i < g_watched_count; ++i) handles[i] = g_watched[i].handle;
  platform_idle_handles(handles, g_watched_count);
}

void SERVE_WATCHED_HANDLES() {
  // Chat owns the screen; a routine that waits for a key itself must not
  // find itself called again from inside that wait.
  if (CHAT || g_serving) return;
  g_serving = true;
  // A routine may unwatch its own handle (or another) while it runs.
  for (int i = 0; i < g_watched_count; ++i) {
    const Watched w = g_watched[i];
    w.on_news(w.context);
    if (i < g_watched_count && g_watched[i].handle != w.handle) --i;
  }
  g_serving = false;
}

void KZSHOWLINE(const char* text, int fore, int back) {
  const int door_fore = KZGETFOREGROUND(), door_back = KZGETBACKGROUND();
  // With RIPscrip a "!" opening a line would open a command line there.
  const bool rip = KZEMULATORTYPE != 0 || KZRIPSCRIP != 0;
  if (rip) {
    KZPUTCH(13);
    KZPUTCH(10);
  }
  // The text screen shows what the caller's row holds before the cursor: the
  // prompt and what was typed so far, drawn again below the line.
  std::uint8_t row[160];
  int kept = 0;
  if (!rip) {
    kept = UICURSORCOLUMN() - 1;
    if (kept < 0) kept = 0;
    if (kept > 80) kept = 80;
    UISAVE(UICURSORROW(), 1, UICURSORROW(), 80, row);
    KZPUTCH(13);
    if (KZANSICOLOR) KZPUTS("\x1b[K");
  }
  KZSETCOLOR(fore, back);
  int shown = 0;
  if (rip && *text == '!') {
    KZPUTCH(' ');
    ++shown;
  }
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const int width = is_control(c) ? 2 : 1;
    if (shown + width > SHOWN_COLUMNS) break;
    if (width == 2) {
      KZPUTCH('^');
      KZPUTCH(c ^ 0x40);
    } else {
      KZPUTCH(c);
    }
    shown += width;
  }
  KZSETCOLOR(door_fore, door_back);
  // Without ANSI nothing clears the row: the old line is overwritten.
  if (!KZANSICOLOR) {
    for (; shown < kept; ++shown) KZPUTCH(' ');
  }
  KZPUTCH(10);
  int attribute = door_fore | (door_back << 4);
  for (int column = 0; column < kept; ++column) {
    const int cell_attribute = row[column * 2 + 1];
    if (cell_attribute != attribute) {
      KZSETCOLOR(cell_attribute & 0x0F, cell_attribute >> 4);
      attribute = cell_attribute;
    }
    KZPUTCH(acts_on_the_caller(row[column * 2]) ? ' ' : row[column * 2]);
  }
  KZSETCOLOR(door_fore, door_back);
}
