// Many doors at once, each its own headless build/quellix on its own
// loopback TCP line with its own DOOR.SYS (node numbers 1..n), and one
// scripted caller per door driven from a single poll loop. Used by the load
// benchmark and the load test. Everything is bounded in time; the destructor
// closes the callers, kills and reaps the doors that still run and removes
// the temporary folder.
#pragma once

#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/door_process.h"

namespace testing_support {

struct FleetDoor {
  std::unique_ptr<Door> door;
  int caller = -1;
  std::string received;
  int status = -1;
};

class DoorFleet {
 public:
  DoorFleet(std::string program, const std::string& source_dir) : program_(std::move(program)) {
    std::ifstream in(source_dir + "/examples/remote/DOOR.SYS", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    door_sys_ = s.str();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/quellix_fleet_XXXXXX";
    if (mkdtemp(pattern.data())) folder_ = pattern;
  }
  ~DoorFleet() {
    for (auto& d : doors) {
      if (d.caller >= 0) close(d.caller);
    }
    doors.clear();  // kills and reaps
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  DoorFleet(const DoorFleet&) = delete;
  DoorFleet& operator=(const DoorFleet&) = delete;

  // The fleet's own temporary folder (each door's is node1, node2, ...).
  const std::string& folder() const { return folder_; }
  // Variables every door gets besides its line.
  Environment environment;

  // Starts `n` doors and connects a caller to each; `why` says what failed.
  bool start(int n, std::string& why) {
    if (folder_.empty() || door_sys_.empty()) {
      why = "no temporary folder or no example DOOR.SYS";
      return false;
    }
    for (int node = 1; node <= n; ++node) {
      const std::string folder = folder_ + "/node" + std::to_string(node);
      std::system(("mkdir -p '" + folder + "'").c_str());
      std::ofstream(folder + "/DOOR.SYS", std::ios::binary) << with_node(node);
      std::ofstream(folder + "/door.cfg", std::ios::binary)
          << "GAP\r\n" << folder << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
      FleetDoor d;
      Environment env{{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"DOORKIT_GRAPHICS", "none"}};
      env.insert(env.end(), environment.begin(), environment.end());
      d.door = std::make_unique<Door>(program_, std::vector<std::string>{folder + "/door.cfg"}, env, folder);
      if (d.door->pid <= 0) {
        why = "cannot start door " + std::to_string(node);
        return false;
      }
      doors.push_back(std::move(d));
    }
    for (std::size_t i = 0; i < doors.size(); ++i) {
      doors[i].caller = doors[i].door->connect();
      if (doors[i].caller < 0) {
        why = "cannot call door " + std::to_string(i + 1) + ": " + doors[i].door->errors;
        return false;
      }
    }
    return true;
  }

  // Reads every caller's line until each holds `size` bytes (or its line
  // closed) or `timeout` passes; true when all got that much.
  bool receive(std::size_t size, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<std::size_t> which;
      for (std::size_t i = 0; i < doors.size(); ++i) {
        if (doors[i].caller >= 0 && doors[i].received.size() < size) {
          fds.push_back({doors[i].caller, POLLIN, 0});
          which.push_back(i);
        }
      }
      if (fds.empty()) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) break;
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (!fds[k].revents) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
        auto& d = doors[which[k]];
        if (n <= 0) {
          close(d.caller);
          d.caller = -1;
        } else {
          d.received.append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
    for (const auto& d : doors) {
      if (d.received.size() < size) return false;
    }
    return true;
  }

  // The key caller i types: a letter, different for neighbouring doors.
  static int key_of(std::size_t i) { return 'a' + static_cast<int>(i % 26); }

  // Every caller types its key, then the doors are reaped; true when all
  // ended within `timeout`.
  bool type_keys_and_wait(std::chrono::milliseconds timeout) {
    for (std::size_t i = 0; i < doors.size(); ++i) {
      const char key = static_cast<char>(key_of(i));
      if (doors[i].caller >= 0 && ::write(doors[i].caller, &key, 1) != 1) {
        close(doors[i].caller);
        doors[i].caller = -1;
      }
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool all = true;
    for (auto& d : doors) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      d.status = d.door->wait_exit(left.count() > 0 ? left : std::chrono::milliseconds(0));
      all = all && d.status >= 0;
    }
    return all;
  }

 private:
  // The example DOOR.SYS with its node number (line 4) replaced.
  std::string with_node(int node) const {
    std::string text = door_sys_;
    std::size_t at = 0;
    for (int line = 1; line < 4 && at != std::string::npos; ++line) {
      at = text.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('\r', at);
    if (end != std::string::npos) text.replace(at, end - at, std::to_string(node));
    return text;
  }

  std::string program_;
  std::string door_sys_;
  std::string folder_;

 public:
  std::vector<FleetDoor> doors;
};

// What one door sends a caller up to the end of its notice, taken from a
// single run; empty when that run fails.
inline std::string one_door_notice(const std::string& program, const std::string& source_dir) {
  DoorFleet one(program, source_dir);
  std::string why;
  if (!one.start(1, why)) return "";
  auto& d = one.doors[0];
  d.received = receive_until(d.caller, ends_with(testing_support::QUELLIX_NOTICE_END), 10s);
  // Nothing more may follow before the caller answers.
  d.received += receive_all(d.caller, 300ms);
  return ends_with(testing_support::QUELLIX_NOTICE_END)(d.received) ? d.received : "";
}

}  // namespace testing_support
