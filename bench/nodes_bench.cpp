// Doors on several nodes: how soon a message reaches an idle door's caller,
// against a bare Unix-socket round trip between two processes, and how
// many score updates eight nodes make a second on one table, against eight
// processes taking a bare fcntl lock and writing as much. Each figure and
// its reference are measured in turns in the same run.
//
//   bench_nodes_bench [MESSAGES [UPDATES [FOLDER]]]
//
// MESSAGES (200) are sent one at a time to an idle door; each of 8 nodes
// makes UPDATES (250) score updates per round, in FOLDER (a fresh folder in
// /tmp, and then one in /dev/shm: every score update flushes its write to
// the disk, so the file system decides most of the first figure).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "door_kit/doorkit.h"
#include "host/wiring/wiring.h"
#include "nodes/nodes.h"
#include "tests/support/child_processes.h"
#include "tests/support/door_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int NODES = 8;
constexpr int ROUNDS = 5;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile_90(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() * 9 / 10];
}

// The idle door: joins as its node and waits for keys, showing what comes.
int idle_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  std::string error;
  auto node = nodes::Node::join(error);
  if (!node) return 1;
  KZPRINTF("ready\n");
  for (;;) KZGETCH();
}

// One message to the idle door on node 2, and the time until its caller
// has the line: the door must wake, read its mailbox and show it.
std::vector<double> message_latencies(const char* self, const std::string& folder, int messages) {
  const std::string config = folder + "/door.cfg", drop = folder + "/DOOR.SYS";
  {
    std::ifstream in(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    for (int line = 1; line < 4; ++line) at = text.find('\n', at) + 1;
    text.replace(at, text.find('\r', at) - at, "2");  // node 2
    std::ofstream(drop, std::ios::binary) << text;
    std::ofstream(config, std::ios::binary) << "GAP\r\n" << folder << "\r\nBench BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  }
  std::vector<double> latencies;
  testing_support::Door door(self, {"door", config},
                             {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"DOORKIT_GRAPHICS", "none"},
                              {"DOORKIT_DATA_FOLDER", folder}},
                             folder);
  const int caller = door.connect();
  if (caller < 0 || testing_support::receive_until(caller, testing_support::ends_with("ready\n\r"), std::chrono::seconds(10))
                            .find("ready") == std::string::npos) {
    std::printf("message latency: the idle door did not start: %s\n", door.errors.c_str());
    return latencies;
  }
  std::string error;
  auto me = nodes::Node::join({1, "Bench BBS", "Bench", "bench"}, folder, error);
  if (!me) {
    std::printf("message latency: %s\n", error.c_str());
    return latencies;
  }
  for (int i = 0; i < messages; ++i) {
    // Let the door go back to sleep in its wait first.
    usleep(5000);
    const std::string text = "ping" + std::to_string(i);
    const auto start = Clock::now();
    if (me->send_to_node(2, text) != 1) break;
    const std::string got =
        testing_support::receive_until(caller, [&](const std::string& s) { return s.find(text + "\x1b") != std::string::npos; },
                                       std::chrono::seconds(5));
    if (got.find(text) == std::string::npos) break;
    latencies.push_back(ms_since(start));
  }
  close(caller);
  return latencies;
}

// A datagram there and back between two processes over a socket pair.
std::vector<double> socket_round_trips(int count) {
  std::vector<double> trips;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return trips;
  const pid_t echo = fork();
  if (echo == 0) {
    char buffer[256];
    for (;;) {
      const ssize_t n = recv(pair[1], buffer, sizeof buffer, 0);
      if (n <= 0 || send(pair[1], buffer, static_cast<std::size_t>(n), 0) != n) _exit(0);
    }
  }
  char buffer[256];
  for (int i = 0; i < count; ++i) {
    usleep(5000);  // the other side asleep, as the door is
    const auto start = Clock::now();
    if (send(pair[0], "ping", 4, 0) != 4 || recv(pair[0], buffer, sizeof buffer, 0) != 4) break;
    trips.push_back(ms_since(start));
  }
  close(pair[0]);
  close(pair[1]);
  kill(echo, SIGKILL);
  waitpid(echo, nullptr, 0);
  return trips;
}

// Runs `work(node)` for nodes 1..NODES at once; updates a second in all.
double per_second_across_nodes(int updates, const std::function<bool(int)>& work) {
  const auto start = Clock::now();
  const bool all = testing_support::run_in_processes(NODES, [&](int i) { return work(i + 1); });
  const double seconds = ms_since(start) / 1000;
  return all && seconds > 0 ? NODES * updates / seconds : 0;
}

double score_updates(const std::string& folder, int updates) {
  return per_second_across_nodes(updates, [&](int node) {
    nodes::DataFolder data;
    if (!data.open(folder).ok()) return false;
    nodes::ScoreTable table(data, "bench", 10);
    for (int i = 0; i < updates; ++i) {
      if (!table.submit("node-" + std::to_string(node), "Node", node * 100000LL + i).ok()) return false;
    }
    return true;
  });
}

// The reference: the same table's bytes written under a bare fcntl lock.
double bare_lock_and_write(const std::string& folder, int updates) {
  const std::string path = folder + "/bare.dat";
  const std::string table(400, 'x');
  return per_second_across_nodes(updates, [&](int) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) return false;
    for (int i = 0; i < updates; ++i) {
      struct flock l {};
      l.l_type = F_WRLCK;
      l.l_whence = SEEK_SET;
      if (fcntl(fd, F_OFD_SETLKW, &l) != 0 || pwrite(fd, table.data(), table.size(), 0) != static_cast<ssize_t>(table.size())) return false;
      l.l_type = F_UNLCK;
      fcntl(fd, F_OFD_SETLK, &l);
    }
    close(fd);
    return true;
  });
}

void score_figures(const std::string& folder, int updates) {
  std::vector<double> ours, bare;
  for (int round = 0; round < ROUNDS; ++round) {
    std::remove((folder + "/bench.scores").c_str());
    ours.push_back(score_updates(folder, updates));
    bare.push_back(bare_lock_and_write(folder, updates));
  }
  std::printf("score updates across %d nodes: %.0f a second (median of %d rounds of %d each, in %s)\n", NODES,
              median(ours), ROUNDS, NODES * updates, folder.c_str());
  std::printf("bare fcntl lock and write:     %.0f a second\n", median(bare));
  if (median(bare) > 0) std::printf("ratio: %.3f of the bare lock and write\n", median(ours) / median(bare));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "door") == 0) return host::run_door(idle_door, argc - 1, argv + 1);
  const int messages = argc > 1 ? std::atoi(argv[1]) : 200;
  const int updates = argc > 2 ? std::atoi(argv[2]) : 250;
  std::string folder;
  if (argc > 3) {
    folder = argv[3];
  } else {
    char pattern[] = "/tmp/quellix_nodes_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
  }

  // The idle door is this program, started in the folder.
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  std::vector<double> door_ms, socket_ms;
  for (int round = 0; round < ROUNDS; ++round) {
    const auto d = message_latencies(self, folder, messages / ROUNDS);
    const auto s = socket_round_trips(messages / ROUNDS);
    door_ms.insert(door_ms.end(), d.begin(), d.end());
    socket_ms.insert(socket_ms.end(), s.begin(), s.end());
  }
  std::printf("message to an idle door's caller: median %.3f ms, 90%% %.3f ms (%zu messages; goal: median < 5 ms)\n",
              median(door_ms), percentile_90(door_ms), door_ms.size());
  std::printf("bare Unix-socket round trip:     median %.3f ms, 90%% %.3f ms\n", median(socket_ms),
              percentile_90(socket_ms));
  if (median(socket_ms) > 0) std::printf("ratio: %.1f x the round trip\n", median(door_ms) / median(socket_ms));

  score_figures(folder, updates);
  if (argc <= 3) std::system(("rm -rf '" + folder + "'").c_str());
  // The same in memory: what is left when no write waits for a disk.
  char in_memory[] = "/dev/shm/quellix_nodes_bench_XXXXXX";
  if (argc <= 3 && mkdtemp(in_memory)) {
    score_figures(in_memory, updates);
    std::system((std::string("rm -rf '") + in_memory + "'").c_str());
  }
  return 0;
}
