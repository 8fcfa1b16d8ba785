// The host's clocks and idle wait.
#pragma once

#include "platform/machine.h"

namespace host {

class RealClock : public pc::Clock {
 public:
  std::uint64_t monotonic_us() override;
  pc::TimeOfDay time_of_day() override;
  std::int64_t utc_seconds() override;
  void sleep_us(std::uint64_t us) override;
};

// Sleeps in poll() until one of the descriptors is readable or the bound
// passes, so a waiting door uses no processor time.
class PollWaiter : public pc::Waiter {
 public:
  PollWaiter();
  void wait(const std::vector<int>& fds, unsigned max_ms) override;
  void wait_or_writable(const std::vector<int>& fds, const std::vector<int>& writable_fds, unsigned max_ms) override;
  // Ends the current or the next wait at once; safe in a signal handler.
  // A signal that lands just before a long wait starts would otherwise
  // be served only when the wait ends.
  static void wake();
};

}  // namespace host
