#include "tests/support/isolation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/door_process.h"

namespace testing_support {

PrivatePlaces::PrivatePlaces() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/quellix-test-XXXXXX";
  if (!mkdtemp(pattern.data())) return;
  root_ = pattern;
  for (const char* folder : {"/home", "/run"}) {
    if (mkdir((root_ + folder).c_str(), 0700) != 0) {
      std::filesystem::remove_all(root_);
      root_.clear();
      return;
    }
  }
  setenv("TEST_TMPDIR", (root_ + "/").c_str(), 1);
  setenv("TMPDIR", root_.c_str(), 1);
  setenv("HOME", (root_ + "/home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  // Doors' sysop sockets stay in the private runtime folder, and a listing
  // as root looks nowhere else: other doors on the machine are not this
  // test's.
  setenv("DOORKIT_SYSOP_FOLDER", (root_ + "/sysop").c_str(), 1);
  // Derived from HOME when unset, as they should be here.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(name);
}

PrivatePlaces::~PrivatePlaces() {
  if (root_.empty()) return;
  if (kept_) {
    std::fprintf(stderr, "test files kept in %s\n", root_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

namespace {

// The first port the kernel hands out for a bind of port 0.
int ephemeral_low() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  return range >> low && low > 2048 ? low : 32768;
}

// Bound (not listening) to 127.0.0.1:`port`, without SO_REUSEADDR: false
// while anyone else holds it.
bool loopback_port_free(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return free;
}

}  // namespace

PortLease::PortLease() {
  const int end = ephemeral_low();
  const int begin = std::max(1024, end - 8192);
  const int size = end - begin;
  const int start = static_cast<int>(getpid() % size);
  for (int i = 0; i < size; ++i) {
    const int port = begin + (start + i) % size;
    const int hold = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hold < 0) return;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    // Abstract: no file to clean up, gone with the last descriptor.
    const int length = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "quellix-test-port-%d", port);
    const auto size_of_name = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(hold, reinterpret_cast<sockaddr*>(&name), size_of_name) == 0 && loopback_port_free(port)) {
      port_ = port;
      hold_ = hold;
      return;
    }
    close(hold);
  }
}

PortLease::~PortLease() {
  if (hold_ >= 0) close(hold_);
}

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  const std::string number = receive_until(fds[0], ends_with("\n"), 10s);
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number.substr(0, number.size() - 1);
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string VirtualDisplay::xdotool(const std::string& args) const {
  return output_of("DISPLAY=" + name_ + " timeout 20 xdotool " + args);
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

}  // namespace testing_support
