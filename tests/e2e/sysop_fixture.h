// For the end-to-end tests of the sysop's console: local accounts and
// groups made for a test (removed after it), a folder any account may enter
// holding copies of the door, the sysop's tool and a call, and a headless
// door started as any of those accounts.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace sysop_test {

using testing_support::Environment;

const std::string SYSOP_TOOL = QUELLIX_BINARY_DIR "/quellix-sysop";

// A folder of this test's own, in its private tree.
inline std::string private_folder(const char* kind) {
  std::string pattern = testing::TempDir() + kind + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : "";
}
// A folder of this test's own that other accounts may be let into: in /tmp,
// as the test's private tree is closed to them.
inline std::string folder_for_others(const char* kind) {
  std::string pattern = std::string("/tmp/quellix-") + kind + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : "";
}

// An attached terminal shows the door's status line.
inline bool shows_status_line(testing_support::PtySession& s) {
  return s.row_text(24).find("Time Left") != std::string::npos;
}

// A unique short name for an account or group of this test run.
inline std::string made_name(const char* kind) {
  static std::atomic<int> counter{0};
  return std::string("qx") + kind + std::to_string(getpid() % 100000) + "x" + std::to_string(counter++);
}

// Runs an account tool, a few times if another test holds /etc/passwd.
inline bool run_account_tool(const std::string& command) {
  if (getuid() != 0) return false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
    usleep(100 * 1000);
  }
  return false;
}

struct LocalGroup {
  std::string name = made_name("g");
  gid_t gid = 0;
  bool made = false;
  LocalGroup() {
    if (!run_account_tool("groupadd " + name)) return;
    const group* g = getgrnam(name.c_str());
    made = g != nullptr;
    if (made) gid = g->gr_gid;
  }
  ~LocalGroup() {
    if (made) run_account_tool("groupdel " + name);
  }
  LocalGroup(const LocalGroup&) = delete;
};

struct LocalAccount {
  std::string name = made_name("u");
  uid_t uid = 0;
  gid_t gid = 0;
  bool made = false;
  explicit LocalAccount(const std::string& extra_group = "") {
    if (!run_account_tool("useradd -M -N -s /usr/sbin/nologin " +
                          (extra_group.empty() ? std::string() : "-G " + extra_group + " ") + name))
      return;
    const passwd* p = getpwnam(name.c_str());
    made = p != nullptr;
    if (made) {
      uid = p->pw_uid;
      gid = p->pw_gid;
    }
  }
  ~LocalAccount() {
    if (made) run_account_tool("userdel " + name);
  }
  LocalAccount(const LocalAccount&) = delete;
  // In a forked child: this account, with its groups.
  bool become() const { return initgroups(name.c_str(), gid) == 0 && setgid(gid) == 0 && setuid(uid) == 0; }
};

// A forked child of the test, killed and reaped whatever way the test ends.
struct ChildProcess {
  pid_t pid = -1;
  explicit ChildProcess(pid_t child) : pid(child) {}
  ~ChildProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
};

// A folder every account may enter, with the door, the tool and a call
// for "Jane Caller" (examples/remote) in it; `door.cfg` names the call.
struct OpenFolder {
  std::string path;
  explicit OpenFolder(const std::string& caller = "Jane Caller") {
    char pattern[] = "/tmp/quellix-open-XXXXXX";
    if (!mkdtemp(pattern)) return;
    path = pattern;
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms(0755));
    for (const char* tool : {"quellix", "quellix-sysop"}) {
      fs::copy_file(std::string(QUELLIX_BINARY_DIR) + "/" + tool, path + "/" + tool);
      fs::permissions(path + "/" + tool, fs::perms(0755));
    }
    std::ifstream in(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS", std::ios::binary);
    std::stringstream door_sys;
    door_sys << in.rdbuf();
    std::string text = door_sys.str();
    text.replace(text.find("Jane Caller"), 11, caller);
    std::ofstream(path + "/DOOR.SYS", std::ios::binary) << text;
    std::ofstream(path + "/door.cfg", std::ios::binary)
        << "GAP\r\n" << path << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
    for (const char* file : {"DOOR.SYS", "door.cfg"}) fs::permissions(path + "/" + file, fs::perms(0644));
  }
  ~OpenFolder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  OpenFolder(const OpenFolder&) = delete;
  std::string tool() const { return path + "/quellix-sysop"; }
};

// What a headless door gets besides its arguments: its standard input and
// output (and error too with `errors_to_stdio`), a standard input of its
// own, a descriptor handed over as `handed_as`. -1: none (/dev/null).
struct DoorStreams {
  int stdio = -1;
  bool errors_to_stdio = false;
  int input = -1;
  int handed = -1;
  int handed_as = 5;
};

// A door without a terminal, as `account` (null: this process's user), its
// standard error read by the test unless it goes to `streams.stdio`.
struct HeadlessDoor {
  pid_t pid = -1;
  int errors = -1;
  std::string said;
  HeadlessDoor(const std::string& program, const std::vector<std::string>& args, const Environment& env,
               const std::string& folder, const LocalAccount* account = nullptr, const DoorStreams& streams = {}) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(streams.errors_to_stdio ? streams.stdio : p[1], 2);
      const int null = open("/dev/null", O_RDWR);
      dup2(streams.input >= 0 ? streams.input : streams.stdio >= 0 ? streams.stdio : null, 0);
      dup2(streams.stdio >= 0 ? streams.stdio : null, 1);
      if (streams.handed >= 0) dup2(streams.handed, streams.handed_as);
      if (account && !account->become()) _exit(125);
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("DOORKIT_SCREEN", "none", 1);
      setenv("DOORKIT_GRAPHICS", "none", 1);
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(p[1]);
    errors = p[0];
  }
  ~HeadlessDoor() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (errors >= 0) close(errors);
  }
  HeadlessDoor(const HeadlessDoor&) = delete;
  const std::string& read_errors(std::chrono::milliseconds wait = std::chrono::milliseconds(20)) {
    said += testing_support::receive_until(errors, [](const std::string& s) { return !s.empty(); }, wait);
    return said;
  }
  // Connects as the caller once the door says where it listens.
  int connect_caller() {
    for (int i = 0; i < 250; ++i) {
      const int fd = testing_support::connect_to_listening_door(read_errors());
      if (fd >= 0) return fd;
    }
    return -1;
  }
  // The exit status once it has ended (128 + signal), -1 after `timeout`.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(2000);
    }
    return -1;
  }
};

// The first socket in `folder` (searched down one level), once there.
inline std::string wait_for_socket(const std::string& folder, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ignored;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ignored))
      if (e.path().extension() == ".sock") return e.path();
    usleep(20 * 1000);
  }
  return "";
}

}  // namespace sysop_test
