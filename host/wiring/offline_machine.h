// The PC model wired to nothing but the host's clock and standard error:
// for tools and benchmarks that drive the door's parts without a caller,
// a terminal or a window.
#pragma once

#include "host/process/clock.h"
#include "host/presenters/headless.h"
#include "platform/machine.h"

namespace host {

struct OfflineMachine {
  RealClock clock;
  PollWaiter waiter;
  HeadlessStreams streams{2};
  pc::Wiring wiring;

  // Resets the PC model with this wiring.
  OfflineMachine();
};

}  // namespace host
