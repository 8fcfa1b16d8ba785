// The two status rows at the bottom of the sysop's screen: the session's
// data, or the sysop's hot keys after Home.
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "door_kit/doorkit.h"

void DISPLAY_STATUS_LINE() {
  if (!STATUSLINE) return;
  UICURSOROFF();
  const int row = UICURSORROW();
  const int column = UICURSORCOLUMN();
  UIFILL(24, 1, 25, 80, ' ', 0x70);
  if (HELP) {
    UIOUTSTR(24, 2, "[F6] Take 5 Minutes");
    UIOUTSTR(24, 30, "[ALT]+[D] Drop To DOS");
    UIOUTSTR(24, 65, "[F9] Quit Door");
    UIOUTSTR(25, 2, "[F7] Give 5 Minutes");
    UIOUTSTR(25, 30, "[F10] Chat Mode");
  } else {
    UIOUTSTR(24, 2, KZUSERNAME);
    UIOUTSTR(24, 40 - static_cast<int>(std::strlen(KZDOORNAME)) / 2, KZDOORNAME);
    std::snprintf(GLINE, sizeof GLINE, "Time On  : %3d", KZTIMEON());
    UIOUTSTR(24, 66, GLINE);
    std::snprintf(GLINE, sizeof GLINE, "Security Level: %d", KZSECURITYLEVEL);
    UIOUTSTR(25, 2, GLINE);
    UIOUTSTR(25, 33, "[HOME] For Help");
    if (KZBAUDRATE == 0) {
      std::snprintf(GLINE, sizeof GLINE, "(LOCAL)");
    } else {
      std::snprintf(GLINE, sizeof GLINE, "(%ld%s)", static_cast<long>(KZBAUDRATE), KZFOSSIL ? "F" : "");
    }
    UIOUTSTR(25, 55 - static_cast<int>(std::strlen(GLINE)) / 2, GLINE);
    const int left = KZLOGOFFTIME != 0 ? KZTIMELEFT() : KZMINUTESLEFT - KZTIMEON();
    std::snprintf(GLINE, sizeof GLINE, "Time Left: %3d", left);
    UIOUTSTR(25, 66, GLINE);
  }
  UICURSORMOVE(row, column);
  UICURSORON();
}
