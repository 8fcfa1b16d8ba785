// The caller's line at loopback speed: KZPUTS to a TCP client, a caller's
// byte to KZGETCH, and a burst into the receive ring while nobody reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"
#include "host/clock.h"
#include "host/lines.h"
#include "tests/support/door_process.h"
#include "platform/machine.h"
#include "platform/uart.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SilentScreen : EMULATORCLASS {
  void PUTC(std::uint8_t) override {}
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

}  // namespace

int main() {
  host::RealClock clock;
  host::PollWaiter waiter;
  pc::Machine wiring;
  wiring.clock = &clock;
  wiring.waiter = &waiter;
  pc::reset_machine(wiring);
  RESET_SESSION_GLOBALS();

  std::string error;
  auto line = host::open_line("tcp-listen:127.0.0.1:0,raw", error);
  if (!line) {
    std::fprintf(stderr, "serial_bench: %s\n", error.c_str());
    return 1;
  }
  const int caller = testing_support::connect_to(host::listening_address(*line));
  pc::attach_com_port(1, line.get());
  pc::machine().wait_fds.push_back(line->wait_fd());
  SilentScreen screen;
  TERMINAL = &screen;
  KZBAUDRATE = 38400;
  KZSERIALPORT = 1;
  RECORD_LOGON_TIME();
  KZCOMMOPEN(1);
  KZCOMMSETPORT(38400, 8, 0, 1);

  // Output: 8 MiB in 1000-byte strings, timed until the client has it all.
  const std::string chunk(1000, 'x');
  const std::size_t total = 8000 * chunk.size();
  std::atomic<std::size_t> received{0};
  std::thread reader([&] {
    char buffer[65536];
    while (received < total) {
      const ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
  });
  const auto start = Clock::now();
  for (std::size_t sent = 0; sent < total; sent += chunk.size()) KZPUTS(chunk.c_str());
  while (received < total) platform_idle();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  reader.join();
  std::printf("KZPUTS to a TCP client: %zu bytes in %.3f s = %.2f MB/s\n", total, seconds, total / seconds / 1e6);

  // Latency: one byte at a time from the caller, answered by KZGETCH.
  std::vector<double> latencies_us;
  std::atomic<long long> sent_at_ns{0};
  std::atomic<int> taken{0};
  const int samples = 2000;
  std::thread sender([&] {
    for (int i = 0; i < samples; ++i) {
      while (taken.load() != i) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      sent_at_ns = Clock::now().time_since_epoch().count();
      const char key = static_cast<char>('a' + i % 26);
      if (write(caller, &key, 1) != 1) break;
    }
  });
  for (int i = 0; i < samples; ++i) {
    const int key = KZGETCH();
    const long long now_ns = Clock::now().time_since_epoch().count();
    if (key != 'a' + i % 26) std::printf("  key %d out of order: %d\n", i, key);
    latencies_us.push_back((now_ns - sent_at_ns.load()) / 1000.0);
    taken = i + 1;
  }
  sender.join();
  std::printf("caller's byte to KZGETCH: median %.1f us, 99th percentile %.1f us (%d samples)\n",
              percentile(latencies_us, 0.5), percentile(latencies_us, 0.99), samples);

  // Bursts while the door does not read: what stays in the ring.
  for (const std::size_t burst : {1023u, 4000u}) {
    std::string bytes;
    for (std::size_t i = 0; i < burst; ++i) bytes.push_back(static_cast<char>('A' + (i * 7) % 50));
    if (write(caller, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 1;
    delay(300);
    std::string got;
    for (int c; (c = KZCOMMGETCH8250()) != -1;) got.push_back(static_cast<char>(c));
    std::printf("burst of %zu bytes unread: %zu kept, %s\n", burst, got.size(),
                got == bytes.substr(0, got.size()) ? "the first ones, in order" : "NOT IN ORDER");
  }
  close(caller);
  return 0;
}
