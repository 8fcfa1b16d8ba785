#include "host/process/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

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

std::int64_t RealClock::utc_seconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

void RealClock::sleep_us(std::uint64_t us) {
  timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !pc::termination_requested()) {
  }
}

namespace {
// Both ends non-blocking: a handler never blocks on a full pipe, and
// emptying it never blocks the door.
int wake_pipe[2] = {-1, -1};
}  // namespace

PollWaiter::PollWaiter() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void PollWaiter::wake() {
  const int saved_errno = errno;
  if (wake_pipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], "!", 1);
  }
  errno = saved_errno;
}

void PollWaiter::wait(const std::vector<int>& fds, unsigned max_ms) { wait_or_writable(fds, {}, max_ms); }

void PollWaiter::wait_or_writable(const std::vector<int>& fds, const std::vector<int>& writable_fds, unsigned max_ms) {
  // The wake pipe, up to 16 sources of input, up to 4 lines' held output.
  constexpr nfds_t LAST_READABLE = 1 + 16, LAST = LAST_READABLE + 4;
  pollfd set[LAST];
  nfds_t n = 0;
  if (wake_pipe[0] >= 0) set[n++] = pollfd{wake_pipe[0], POLLIN, 0};
  for (int fd : fds) {
    if (fd >= 0 && n < LAST_READABLE) set[n++] = pollfd{fd, POLLIN, 0};
  }
  for (int fd : writable_fds) {
    if (fd >= 0 && n < LAST) set[n++] = pollfd{fd, POLLOUT, 0};
  }
  if (poll(set, n, static_cast<int>(max_ms)) > 0 && wake_pipe[0] >= 0 && (set[0].revents & POLLIN)) {
    char drained[64];
    while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
    }
  }
}

}  // namespace host
