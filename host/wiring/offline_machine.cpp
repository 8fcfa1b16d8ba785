#include "host/wiring/offline_machine.h"

#include "host/files/cp437_text.h"

namespace host {

OfflineMachine::OfflineMachine() {
  wiring.clock = &clock;
  wiring.waiter = &waiter;
  wiring.streams = &streams;
  wiring.utf8_to_cp437 = utf8_to_printable_cp437;
  pc::reset_machine(wiring);
}

}  // namespace host
