// The sysop's chat and DOS shell come with their own change; until then the
// hot keys only keep the state the rest of the door relies on.
#include "door_kit/doorkit.h"

void CHAT_MODE() {
  CHAT = 1;
  CHAT = 0;
}

int DROP_TO_DOS() { return 0; }
