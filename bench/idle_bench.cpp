// A door waiting in KZGETCH: processor time used while nothing happens, and
// the delay from a key arriving on standard input to KZGETCH returning it.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "host/clock.h"
#include "host/headless.h"
#include "platform/machine.h"

namespace {

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::uint64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  int keys[2];
  if (pipe(keys) != 0 || dup2(keys[0], 0) < 0) return 1;

  host::RealClock clock;
  host::PollWaiter waiter;
  host::HeadlessStreams streams(2);
  host::HeadlessKeys key_source(streams, clock);
  pc::Machine m;
  m.clock = &clock;
  m.waiter = &waiter;
  m.streams = &streams;
  m.key_sources.push_back(&key_source);
  m.wait_fds.push_back(0);
  pc::reset_machine(m);
  RESET_SESSION_GLOBALS();
  UIINITIALIZE();
  TERMINAL = new KZANSIEMULATORCLASS;
  RECORD_LOGON_TIME();

  std::atomic<std::uint64_t> sent_at{0};
  auto send_after = [&](unsigned ms) {
    return std::thread([&, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      sent_at = now_us();
      char c = 'k';
      if (write(keys[1], &c, 1) != 1) std::perror("write");
    });
  };

  const double cpu0 = cpu_seconds();
  const std::uint64_t wall0 = now_us();
  std::thread idle = send_after(static_cast<unsigned>(idle_seconds * 1000));
  KZGETCH();
  idle.join();
  const double wall = (now_us() - wall0) / 1e6;
  const double cpu = cpu_seconds() - cpu0;
  std::printf("waiting in KZGETCH for %.1f s: %.3f s of processor time, %.3f %% of one core\n", wall, cpu,
              100.0 * cpu / wall);

  std::vector<double> latency;
  for (int i = 0; i < 200; ++i) {
    std::thread key = send_after(3 + i % 7);
    KZGETCH();
    latency.push_back((now_us() - sent_at) / 1000.0);
    key.join();
  }
  std::sort(latency.begin(), latency.end());
  std::printf("key on standard input to KZGETCH returning it (200 keys): median %.3f ms, 99th percentile %.3f ms\n",
              latency[latency.size() / 2], latency[latency.size() * 99 / 100]);
  return 0;
}
