// What an end-to-end test needs of its own so that it can run beside the
// others (ctest -j): folders, loopback ports and an X display. Each test runs
// as its own process, so each of these is taken once per test and given back
// when the process ends, however it ends. tests/README.md has the rules.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

// A private folder tree for this process, set in its environment so that
// every program it starts inherits it: TEST_TMPDIR and TMPDIR (so
// testing::TempDir() is private too) at the root, HOME at root/home, and
// XDG_RUNTIME_DIR (where a door offers its sysop's socket) at root/run.
// The destructor removes the tree unless keep() was called.
class PrivatePlaces {
 public:
  PrivatePlaces();
  ~PrivatePlaces();
  PrivatePlaces(const PrivatePlaces&) = delete;
  PrivatePlaces& operator=(const PrivatePlaces&) = delete;

  // "" when no folder could be made: nothing was changed then.
  const std::string& root() const { return root_; }
  // Leaves the tree in place, for a look after a failure.
  void keep() { kept_ = true; }

 private:
  std::string root_;
  bool kept_ = false;
};

// A loopback TCP port for a program that must be told a number to listen on
// (sshd, systemd-socket-activate); a door's own line should listen on port 0
// and say where instead. The port lies below the kernel's range for port 0,
// so no bind of port 0 can take it, and is held for this process alone by
// an abstract socket named after it, so no other lease can; it was free
// when it was taken.
class PortLease {
 public:
  PortLease();
  ~PortLease();
  PortLease(const PortLease&) = delete;
  PortLease& operator=(const PortLease&) = delete;

  int port() const { return port_; }  // -1: none to be had
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = -1;
  int hold_ = -1;
};

// An X server of its own (Xvfb), whose display number the server itself
// picks among the free ones (-displayfd); 1400 x 1050 unless told, room for
// the graphics window at twice 640 x 480. Killed and reaped by the destructor.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& screen = "1400x1050x24");
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or "" when the server did not start.
  const std::string& name() const { return name_; }
  // xdotool on this display, bounded in time: a search that finds nothing
  // would wait for ever. Its standard output.
  std::string xdotool(const std::string& args) const;

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Standard output of a shell command.
std::string output_of(const std::string& command);

}  // namespace testing_support
