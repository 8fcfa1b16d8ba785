// A thousand doors at once: each build/quellix on its own loopback TCP line
// with its own DOOR.SYS, a scripted caller for each. Checks that every
// caller gets the whole notice byte for byte, then measures the processor
// time of all the idle doors together and the resident memory of each,
// then each caller types a key that must come back as its door's status.
//
//   build/bench/bench_load_bench [DOORS] [IDLE_SECONDS]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_fleet.h"

namespace {

using namespace std::chrono_literals;

// utime + stime of a process, in clock ticks; -1 when it is gone.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return -1;
  const auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields after the name start at 3 (state); utime and stime are 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoll(field);
    if (n == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// VmRSS in KiB; -1 when it is gone.
long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int doors = argc > 1 ? std::max(1, std::min(2000, std::atoi(argv[1]))) : 1000;
  // Each door costs this process a caller socket and its standard error.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < static_cast<rlim_t>(doors) * 2 + 64) {
    std::printf("load: %d doors need %d descriptors, the limit is %llu\n", doors, doors * 2 + 64,
                static_cast<unsigned long long>(files.rlim_cur));
    return 1;
  }
  const int idle_seconds = argc > 2 ? std::max(1, std::min(60, std::atoi(argv[2]))) : 5;
  const std::string program = QUELLIX_BINARY_DIR "/quellix";

  const std::string notice = testing_support::one_door_notice(program, QUELLIX_SOURCE_DIR);
  if (notice.empty()) {
    std::printf("load: the single reference run did not show the notice\n");
    return 1;
  }

  testing_support::DoorFleet fleet(program, QUELLIX_SOURCE_DIR);
  std::string why;
  const auto started = std::chrono::steady_clock::now();
  if (!fleet.start(doors, why)) {
    std::printf("load: %s\n", why.c_str());
    return 1;
  }
  const bool all_received = fleet.receive(notice.size(), 120s);
  const double start_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int exact = 0;
  for (const auto& d : fleet.doors) exact += d.received == notice;

  // Settle, then measure the idle doors over the interval.
  std::this_thread::sleep_for(1s);
  long long before = 0, after = 0;
  for (const auto& d : fleet.doors) before += cpu_ticks(d.door->pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  std::vector<long> rss;
  for (const auto& d : fleet.doors) {
    after += cpu_ticks(d.door->pid);
    rss.push_back(resident_kib(d.door->pid));
  }
  const double interval = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu_percent = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / interval * 100.0;
  std::sort(rss.begin(), rss.end());
  long long rss_sum = 0;
  for (long r : rss) rss_sum += r;

  const auto keys_at = std::chrono::steady_clock::now();
  const bool all_ended = fleet.type_keys_and_wait(60s);
  const double end_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - keys_at).count();
  int right_status = 0;
  for (std::size_t i = 0; i < fleet.doors.size(); ++i) right_status += fleet.doors[i].status == testing_support::DoorFleet::key_of(i);

  std::printf("load: %d doors, notice of %zu bytes\n", doors, notice.size());
  std::printf("  started, called and shown the notice in  %8.2f s%s\n", start_seconds, all_received ? "" : " (some incomplete)");
  std::printf("  notices received byte for byte            %5d of %d\n", exact, doors);
  std::printf("  processor time of all idle doors          %8.2f %% of one core over %.1f s (target < 5 %%)\n", cpu_percent, interval);
  std::printf("  resident memory per door (VmRSS)          min %ld KiB, median %ld KiB, max %ld KiB, mean %lld KiB\n",
              rss.front(), rss[rss.size() / 2], rss.back(), rss_sum / static_cast<long long>(rss.size()));
  std::printf("  exit status equal to the key typed        %5d of %d, all ended in %.2f s\n", right_status, doors, end_seconds);
  const bool ok = all_received && exact == doors && all_ended && right_status == doors;
  std::printf("  %s\n", ok ? "correct" : "INCORRECT");
  return ok ? 0 : 1;
}
