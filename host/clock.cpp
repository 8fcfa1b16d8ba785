#include "host/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/machine.h"

namespace host {

std::uint64_t RealClock::monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint64_t(ts.tv_sec) * 1'000'000 + std::uint64_t(ts.tv_nsec) / 1000;
}

pc::TimeOfDay RealClock::time_of_day() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  pc::TimeOfDay t;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
  return t;
}

void RealClock::sleep_us(std::uint64_t us) {
  timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !pc::machine().termination_requested) {
  }
}

void PollWaiter::wait(const std::vector<int>& fds, unsigned max_ms) {
  pollfd set[16];
  nfds_t n = 0;
  for (int fd : fds) {
    if (fd >= 0 && n < 16) set[n++] = pollfd{fd, POLLIN, 0};
  }
  poll(set, n, static_cast<int>(max_ms));
}

}  // namespace host
