// The caller's line at loopback speed: KZPUTS to a TCP client through the
// kit's UART driver and through the FOSSIL, each against a plain write()
// loop of the same 1000-byte strings on a second loopback socket; a
// caller's byte to KZGETCH; a burst into the receive ring while nobody reads.
//
//   build/bench/bench_serial_bench [MEGABYTES [uart|fossil]]
//
// Naming one path runs only its output part (for callgrind).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"
#include "host/process/clock.h"
#include "host/lines/lines.h"
#include "platform/fossil.h"
#include "platform/machine.h"
#include "platform/uart.h"
#include "tests/support/door_process.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SilentScreen : EMULATORCLASS {
  void PUTC(std::uint8_t) override {}
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

// Reads `total` bytes from `fd` on its own thread, as a caller's client does.
class Reader {
 public:
  Reader(int fd, std::size_t total) : thread_([this, fd, total] {
      char buffer[65536];
      while (received < total) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
      }
      // The door may be in an idle wait that nothing else ends: the moment
      // the caller has every byte is when its rate is taken, as the plain
      // loop's is (the wake is a no-op for the plain loop).
      host::PollWaiter::wake();
    }) {}
  ~Reader() { thread_.join(); }
  std::atomic<std::size_t> received{0};

 private:
  std::thread thread_;
};

// The peer: write() of the same strings to a connected loopback socket.
double plain_write_loop(const std::string& chunk, std::size_t total) {
  int port = -1;
  const int server = testing_support::bind_loopback(port);
  if (server < 0) return 0;
  const int caller = testing_support::connect_to("127.0.0.1:" + std::to_string(port));
  const int door = accept(server, nullptr, nullptr);
  int on = 1;
  setsockopt(door, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // as the door's line has it
  double seconds = 0;
  {
    Reader reader(caller, total);
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < total; sent += chunk.size()) {
      for (std::size_t off = 0; off < chunk.size();) {
        const ssize_t n = write(door, chunk.data() + off, chunk.size() - off);
        if (n <= 0) return 0;
        off += static_cast<std::size_t>(n);
      }
    }
    while (reader.received < total) std::this_thread::yield();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  close(door);
  close(caller);
  close(server);
  return total / seconds / 1e6;
}

// A door with a TCP caller on COM1, through the UART driver or the FOSSIL.
struct Session {
  host::RealClock clock;
  host::PollWaiter waiter;
  std::unique_ptr<pc::Line> line;
  SilentScreen screen;
  int caller = -1;

  bool open(bool fossil) {
    pc::Wiring wiring;
    wiring.clock = &clock;
    wiring.waiter = &waiter;
    pc::reset_machine(wiring);
    RESET_SESSION_GLOBALS();
    std::string error;
    line = host::open_line("tcp-listen:127.0.0.1:0,raw", error);
    if (!line) {
      std::fprintf(stderr, "serial_bench: %s\n", error.c_str());
      return false;
    }
    caller = testing_support::connect_to(host::listening_address(*line));
    pc::attach_com_port(1, line.get());
    pc::add_wait_fd(line->wait_fd());
    if (fossil) pc::install_fossil();
    TERMINAL = &screen;
    KZBAUDRATE = 38400;
    KZSERIALPORT = 1;
    KZFOSSIL = fossil ? 1 : 0;
    RECORD_LOGON_TIME();
    KZCOMMOPEN(1);
    KZCOMMSETPORT(38400, 8, 0, 1);
    return caller >= 0;
  }
  ~Session() {
    if (caller >= 0) close(caller);
  }

  // Output in 1000-byte strings, timed until the client has it all (the
  // door meanwhile in its idle waits, handing over what its line still
  // holds as the socket takes it); and until the last KZPUTS returned.
  struct Rates {
    double received = 0, handed_over = 0;
  };
  Rates kzputs_rate(const std::string& chunk, std::size_t total) {
    Reader reader(caller, total);
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < total; sent += chunk.size()) KZPUTS(chunk.c_str());
    const auto handed_over = Clock::now();
    while (reader.received < total) platform_idle();
    const auto rate = [&](Clock::time_point end) {
      return total / std::chrono::duration<double>(end - start).count() / 1e6;
    };
    return {rate(Clock::now()), rate(handed_over)};
  }

  // One byte at a time from the caller, answered by KZGETCH.
  void key_latency(const char* path) {
    std::vector<double> latencies_us;
    std::atomic<long long> sent_at_ns{0};
    std::atomic<int> taken{0};
    const int samples = 1000;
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
    std::printf("caller's byte to KZGETCH, %s: median %.1f us, 99th percentile %.1f us (%d samples)\n", path,
                percentile(latencies_us, 0.5), percentile(latencies_us, 0.99), samples);
  }

  // Bursts while the door does not read: what stays in the ring.
  void unread_bursts() {
    for (const std::size_t burst : {1023u, 4000u}) {
      std::string bytes;
      for (std::size_t i = 0; i < burst; ++i) bytes.push_back(static_cast<char>('A' + (i * 7) % 50));
      if (write(caller, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
      delay(300);
      std::string got;
      for (int c; (c = KZCOMMGETCH8250()) != -1;) got.push_back(static_cast<char>(c));
      std::printf("burst of %zu bytes unread: %zu kept, %s\n", burst, got.size(),
                  got == bytes.substr(0, got.size()) ? "the first ones, in order" : "NOT IN ORDER");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 8.0;
  const std::string chunk(1000, 'x');
  const std::size_t total = static_cast<std::size_t>(megabytes * 1000) * chunk.size();

  const std::string only = argc > 2 ? argv[2] : "";
  if (!only.empty()) {
    Session s;
    if (!s.open(only == "fossil")) return 1;
    const Session::Rates r = s.kzputs_rate(chunk, total);
    std::printf("KZPUTS to a TCP caller, %s: %.2f MB/s (%.2f MB/s until the last KZPUTS returned)\n", only.c_str(),
                r.received, r.handed_over);
    return 0;
  }

  const double plain = plain_write_loop(chunk, total);
  Session::Rates uart, fossil;
  // Both output rates before the key latencies: the first bulk transfer
  // after a thousand single bytes and their sleeps often ran at half speed
  // (whichever path came next, at 55-85 MB/s where it ran 95-110 before).
  for (const bool through_fossil : {false, true}) {
    Session s;
    if (!s.open(through_fossil)) return 1;
    (through_fossil ? fossil : uart) = s.kzputs_rate(chunk, total);
  }
  {
    Session s;
    if (!s.open(false)) return 1;
    s.key_latency("UART driver");
    s.unread_bursts();
  }
  {
    Session s;
    if (!s.open(true)) return 1;
    s.key_latency("FOSSIL");
  }
  std::printf("plain write() loop of 1000-byte strings:  %8.2f MB/s\n", plain);
  std::printf("KZPUTS to a TCP caller, UART driver:      %8.2f MB/s, %.3f of the write() loop (goal >= 0.25)\n",
              uart.received, uart.received / plain);
  std::printf("KZPUTS to a TCP caller, FOSSIL:           %8.2f MB/s, %.3f of the UART path (goal >= 0.8)\n",
              fossil.received, fossil.received / uart.received);
  std::printf("  until the last KZPUTS returned: UART %.2f MB/s (%.3f of the write() loop), FOSSIL %.2f MB/s (%.3f)\n",
              uart.handed_over, uart.handed_over / plain, fossil.handed_over, fossil.handed_over / uart.handed_over);
  return 0;
}
