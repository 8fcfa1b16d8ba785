#include "host/wiring/offline_machine.h"

namespace host {

OfflineMachine::OfflineMachine() {
  wiring.clock = &clock;
  wiring.waiter = &waiter;
  wiring.streams = &streams;
  pc::reset_machine(wiring);
}

}  // namespace host
