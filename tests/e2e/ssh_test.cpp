// The door served straight over SSH, as the sysop's guide sets it up:
// Debian's sshd on a loopback port with a host key and a caller's key made
// for the test, ForceCommand running examples/ssh/quellix-ssh-session, and
// the caller's ssh client on a pty (libvterm, a UTF-8 terminal). The caller
// sees box drawing as UTF-8 and their Backspace (DEL) works in line input.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/isolation.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// sshd in the foreground on 127.0.0.1, killed with the test.
struct Sshd {
  pid_t pid = -1;
  ~Sshd() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(Ssh, CallerGetsUtf8BoxDrawingAndAWorkingBackspace) {
  struct stat sshd_binary {};
  ASSERT_EQ(stat("/usr/sbin/sshd", &sshd_binary), 0) << "openssh-server is not installed (tools/install-deps.sh)";
  const std::string dir = testing::TempDir() + "ssh_" + std::to_string(getpid());
  ASSERT_TRUE(run("rm -rf " + dir + " && mkdir -p " + dir + "/nodes"));
  ASSERT_TRUE(run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/host_key"));
  ASSERT_TRUE(run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/caller_key"));
  ASSERT_TRUE(run("cp " + dir + "/caller_key.pub " + dir + "/authorized_keys"));
  // sshd running as root wants its privilege-separation folder, which the
  // system's service would have made.
  if (geteuid() == 0) mkdir("/run/sshd", 0755);

  // The door shows a box from a file and asks for a line; its exit status,
  // the line's length, comes back as the ssh client's.
  std::ofstream(dir + "/box.txt", std::ios::binary) << "\xC9\xCD\xCD\xBB\r\n\xC8\xCD\xCD\xBC\r\n";
  const testing_support::PortLease lease;
  const int port = lease.port();
  ASSERT_GT(port, 0);
  std::ofstream(dir + "/sshd_config")
      << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir << "/host_key\nPidFile " << dir
      << "/sshd.pid\nAuthorizedKeysFile " << dir << "/authorized_keys\nStrictModes no\nUsePAM no\n"
      << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
      << "PrintMotd no\nPrintLastLog no\n"
      << "ForceCommand FAULT_DOOR_FILE=" << dir << "/box.txt QUELLIX_NODES=" << dir << "/nodes "
      << QUELLIX_SOURCE_DIR "/examples/ssh/quellix-ssh-session " QUELLIX_BINARY_DIR "/tests/fault_door\n";
  Sshd sshd;
  sshd.pid = fork();
  if (sshd.pid == 0) {
    const std::string log = dir + "/sshd.log";
    freopen(log.c_str(), "w", stderr);
    execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir + "/sshd_config").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int probe = -1;
  for (int i = 0; i < 200 && probe < 0; ++i) {
    probe = testing_support::connect_to("127.0.0.1:" + std::to_string(port));
    if (probe < 0) usleep(25000);
  }
  ASSERT_GE(probe, 0) << "sshd did not start; see " << dir << "/sshd.log";
  close(probe);

  auto caller = testing_support::PtySession::run(
      "/usr/bin/ssh",
      {"-tt", "-F", "/dev/null", "-i", dir + "/caller_key", "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o",
       "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-p",
       std::to_string(port), "127.0.0.1"});
  ASSERT_TRUE(caller);
  ASSERT_TRUE(caller->wait_for_text("Your answer:", 15s)) << caller->screen_text();
  EXPECT_EQ(caller->row_text(0), "╔══╗");
  EXPECT_EQ(caller->row_text(1), "╚══╝");
  caller->write("abx\x7f");
  ASSERT_TRUE(caller->wait_until([&] { return caller->row_text(2) == "Your answer: ab"; })) << caller->screen_text();
  caller->write("c\r");
  const auto status = caller->wait_exit(15s);
  ASSERT_TRUE(status) << caller->screen_text();
  EXPECT_EQ(status->code, 3) << "the line was \"abc\"";
  EXPECT_TRUE(run("test -z \"$(ls " + dir + "/nodes)\"")) << "the node folder stays after the call";
  run("rm -rf " + dir);
}

}  // namespace
