// A door waiting in KZGETCH: processor time used while nothing happens, the
// delay from a key arriving on standard input to KZGETCH returning it, how
// soon build/quellix's first byte reaches a caller that connects, and what
// build/quellix costs while its caller holds XOFF.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "host/process/clock.h"
#include "host/presenters/headless.h"
#include "platform/machine.h"
#include "tests/support/door_process.h"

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

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Connect to first byte: build/quellix on a listening line, against a plain
// server thread that writes a byte as soon as it accepts. Medians of `calls`.
void connect_to_first_byte(int calls) {
  std::vector<double> door_ms, plain_ms;
  for (int i = 0; i < calls; ++i) {
    testing_support::Door door(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
                               {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}}, QUELLIX_SOURCE_DIR);
    const std::string notice = door.read_error_until("waiting for a caller on [0-9.]+:[0-9]+\n");
    const auto start = std::chrono::steady_clock::now();
    const int caller = testing_support::connect_to_listening_door(notice);
    if (caller < 0) {
      std::printf("connect to first byte: the door did not listen\n");
      return;
    }
    pollfd p{caller, POLLIN, 0};
    char byte;
    if (::poll(&p, 1, 5000) == 1 && read(caller, &byte, 1) == 1) door_ms.push_back(ms_since(start));
    close(caller);

    int port = -1;
    const int server = testing_support::bind_loopback(port);
    if (server < 0) continue;
    std::thread answer([server] {
      const int fd = accept(server, nullptr, nullptr);
      if (fd >= 0 && write(fd, "x", 1) != 1) std::perror("write");
      if (fd >= 0) close(fd);
    });
    const auto plain_start = std::chrono::steady_clock::now();
    const int plain = testing_support::connect_to("127.0.0.1:" + std::to_string(port));
    pollfd q{plain, POLLIN, 0};
    if (plain >= 0 && ::poll(&q, 1, 5000) == 1 && read(plain, &byte, 1) == 1) plain_ms.push_back(ms_since(plain_start));
    answer.join();
    if (plain >= 0) close(plain);
    close(server);
  }
  if (door_ms.empty() || plain_ms.empty()) {
    std::printf("connect to first byte: no byte arrived\n");
    return;
  }
  std::sort(door_ms.begin(), door_ms.end());
  std::sort(plain_ms.begin(), plain_ms.end());
  const double door = door_ms[door_ms.size() / 2], plain = plain_ms[plain_ms.size() / 2];
  std::printf("connect to first byte (%d calls, median): door %.3f ms, plain accept-and-write %.3f ms, "
              "%.1f x (target: door under 5 ms)\n",
              calls, door, plain, door / plain);
}

// Processor time of a process so far, from /proc (it need not have ended).
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// build/quellix drawing the sysop's chat to a caller who holds XOFF: the
// processor time of the hold, as a share of one core.
double xoff_hold_share(int seconds) {
  int keys[2];
  if (pipe2(keys, O_CLOEXEC) != 0) return -1;
  testing_support::Door door(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
                             {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}}, QUELLIX_SOURCE_DIR, -1, keys[0]);
  close(keys[0]);
  const int caller = door.connect();
  double share = -1;
  if (caller >= 0) {
    testing_support::receive_until(caller, testing_support::ends_with(testing_support::QUELLIX_NOTICE_END));
    if (write(caller, "\x13", 1) == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (write(keys[1], "\x1b[21~", 5) == 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double cpu0 = process_cpu_seconds(door.pid);
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        share = (process_cpu_seconds(door.pid) - cpu0) / (ms_since(wall0) / 1000.0);
      }
    }
    close(caller);
  }
  close(keys[1]);
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  connect_to_first_byte(20);
  int keys[2];
  if (pipe(keys) != 0 || dup2(keys[0], 0) < 0) return 1;

  host::RealClock clock;
  host::PollWaiter waiter;
  host::HeadlessStreams streams(2);
  host::HeadlessKeys key_source(streams, clock);
  pc::Wiring m;
  m.clock = &clock;
  m.waiter = &waiter;
  m.streams = &streams;
  m.key_sources.push_back(&key_source);
  m.wait_fds.push_back(0);
  m.deadline_bound_ms = 10000;  // as the door's own wiring has it
  pc::reset_machine(m);
  RESET_SESSION_GLOBALS();
  UIINITIALIZE();
  TERMINAL = new KZANSIEMULATORCLASS;
  RECORD_LOGON_TIME();

  std::atomic<std::uint64_t> sent_at{0};
  auto send_after = [&](unsigned ms, char key = 'k') {
    return std::thread([&, ms, key] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      sent_at = now_us();
      if (write(keys[1], &key, 1) != 1) std::perror("write");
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
  const double held = xoff_hold_share(idle_seconds);
  if (held < 0) {
    std::printf("caller holding XOFF: the door did not get that far\n");
  } else {
    std::printf("build/quellix drawing to a caller who holds XOFF, %d s: %.3f %% of one core (KZGETCH: %.3f %%)\n",
                idle_seconds, 100.0 * held, 100.0 * cpu / wall);
  }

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

  // The sysop's chat while neither side types, against KZGETCH above; then
  // Escape, the key that ends it (the key decoder holds a lone Escape for
  // the same time in both, so the two delays compare).
  std::vector<double> escape_in_getch;
  for (int i = 0; i < 20; ++i) {
    std::thread key = send_after(20, 27);
    KZGETCH();
    escape_in_getch.push_back((now_us() - sent_at) / 1000.0);
    key.join();
  }
  std::sort(escape_in_getch.begin(), escape_in_getch.end());
  const struct {
    const char* name;
    int ansi;
  } chats[] = {{"split-screen", 1}, {"line", 0}};
  for (const auto& chat : chats) {
    KZANSICOLOR = static_cast<std::int16_t>(chat.ansi);
    const double chat_cpu0 = cpu_seconds();
    const std::uint64_t chat_wall0 = now_us();
    std::thread escape = send_after(static_cast<unsigned>(idle_seconds * 1000), 27);
    CHAT_MODE();
    escape.join();
    const double escape_ms = (now_us() - sent_at) / 1000.0;
    // The line chat pauses a second after its closing message.
    const double chat_wall = (now_us() - chat_wall0) / 1e6 - (chat.ansi ? 0 : 1);
    const double chat_cpu = cpu_seconds() - chat_cpu0;
    std::printf("%s chat, nobody typing, %.1f s: %.3f %% of one core (KZGETCH: %.3f %%)", chat.name, chat_wall,
                100.0 * chat_cpu / chat_wall, 100.0 * cpu / wall);
    if (chat.ansi) {
      std::printf("; Escape to the chat's end %.3f ms (KZGETCH returning Escape, median of 20: %.3f ms)", escape_ms,
                  escape_in_getch[escape_in_getch.size() / 2]);
    }
    std::printf("\n");
  }
  return 0;
}
