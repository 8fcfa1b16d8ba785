#include "host/process/test_clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>


namespace host {

namespace {

constexpr int SEALS = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW;

}  // namespace

std::int64_t machine_monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

std::uint64_t SharedTestClock::monotonic_us() {
  return static_cast<std::uint64_t>(machine_monotonic_us() + page_->ahead_us.load(std::memory_order_acquire));
}

pc::TimeOfDay SharedTestClock::time_of_day() {
  std::int64_t us = (static_cast<std::int64_t>(monotonic_us()) + page_->day_offset_us.load(std::memory_order_acquire)) %
                    US_PER_DAY;
  if (us < 0) us += US_PER_DAY;
  const std::int64_t s = us / 1'000'000;
  return {static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
          static_cast<int>(us / 10'000 % 100)};
}

std::int64_t SharedTestClock::utc_seconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (std::int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000 + page_->ahead_us.load(std::memory_order_acquire)) /
         1'000'000;
}

void SharedTestClock::sleep_us(std::uint64_t us) { pause_us(us); }

bool SharedTestClock::pause_us(std::uint64_t us) {
  page_->ahead_us.fetch_add(static_cast<std::int64_t>(us), std::memory_order_acq_rel);
  return true;
}

void SharedTestClock::drain() {
  std::uint64_t count;
  while (::read(wake_fd_, &count, sizeof count) == sizeof count) {
  }
}

std::unique_ptr<SharedTestClock> open_test_clock(int clock_fd, int wake_fd, std::string& error) {
  struct stat status {};
  if (fcntl(clock_fd, F_GET_SEALS) != SEALS || fstat(clock_fd, &status) != 0 ||
      status.st_size != static_cast<off_t>(sizeof(TestClockPage))) {
    error = "DOORKIT_TEST_CLOCK: descriptor " + std::to_string(clock_fd) + " is not a test's clock";
    return nullptr;
  }
  void* mapped = mmap(nullptr, sizeof(TestClockPage), PROT_READ | PROT_WRITE, MAP_SHARED, clock_fd, 0);
  if (mapped == MAP_FAILED) {
    error = "DOORKIT_TEST_CLOCK: cannot map descriptor " + std::to_string(clock_fd);
    return nullptr;
  }
  auto* page = static_cast<TestClockPage*>(mapped);
  if (page->magic != TestClockPage::MAGIC) {
    munmap(mapped, sizeof(TestClockPage));
    error = "DOORKIT_TEST_CLOCK: descriptor " + std::to_string(clock_fd) + " is not a test's clock";
    return nullptr;
  }
  close(clock_fd);
  // The wake-up goes on to no program the door starts (the sysop's shell).
  if (fcntl(wake_fd, F_SETFD, FD_CLOEXEC) != 0 || fcntl(wake_fd, F_SETFL, O_NONBLOCK) != 0) {
    munmap(mapped, sizeof(TestClockPage));
    error = "DOORKIT_TEST_CLOCK: descriptor " + std::to_string(wake_fd) + " is not open";
    return nullptr;
  }
  return std::make_unique<SharedTestClock>(page, wake_fd);
}

}  // namespace host
