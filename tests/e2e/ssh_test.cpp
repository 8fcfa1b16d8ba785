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

// Debian's sshd on a loopback port, with a host key and two callers' keys
// made for the test, ForceCommand running examples/ssh/quellix-ssh-session
// as the example sshd_config sets it up, each key naming its caller with
// an environment= option or not.
class SshServer : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat sshd_binary {};
    ASSERT_EQ(stat("/usr/sbin/sshd", &sshd_binary), 0) << "openssh-server is not installed (tools/install-deps.sh)";
    dir_ = testing::TempDir() + "ssh_" + std::to_string(getpid());
    ASSERT_TRUE(run("rm -rf " + dir_ + " && mkdir -p " + dir_ + "/nodes"));
    ASSERT_TRUE(run("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/host_key"));
    // sshd running as root wants its privilege-separation folder, which the
    // system's service would have made.
    if (geteuid() == 0) mkdir("/run/sshd", 0755);
  }
  void TearDown() override { run("rm -rf " + dir_); }

  // A caller's key, naming its caller in authorized_keys when `name` is not
  // empty, as the sysop's guide shows.
  std::string add_caller_key(const std::string& key, const std::string& name) {
    const std::string path = dir_ + "/" + key;
    EXPECT_TRUE(run("ssh-keygen -q -t ed25519 -N '' -f " + path));
    std::ifstream in(path + ".pub");
    std::string public_key;
    std::getline(in, public_key);
    std::ofstream(dir_ + "/authorized_keys", std::ios::app)
        << (name.empty() ? "" : "environment=\"QUELLIX_CALLER=" + name + "\" ") << public_key << "\n";
    return path;
  }

  // sshd with ForceCommand `forced` (the session script and the door after
  // the variables it is given).
  void start_sshd(const std::string& forced) {
    port_ = lease_.port();
    ASSERT_GT(port_, 0);
    std::ofstream(dir_ + "/sshd_config")
        << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_ << "/host_key\nPidFile " << dir_
        << "/sshd.pid\nAuthorizedKeysFile " << dir_ << "/authorized_keys\nStrictModes no\nUsePAM no\n"
        << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
        << "PrintMotd no\nPrintLastLog no\nPermitUserEnvironment QUELLIX_CALLER\n"
        << "ForceCommand QUELLIX_NODES=" << dir_ << "/nodes " << forced << "\n";
    sshd_.pid = fork();
    if (sshd_.pid == 0) {
      const std::string log = dir_ + "/sshd.log";
      freopen(log.c_str(), "w", stderr);
      execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir_ + "/sshd_config").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int probe = -1;
    for (int i = 0; i < 200 && probe < 0; ++i) {
      probe = testing_support::connect_to("127.0.0.1:" + std::to_string(port_));
      if (probe < 0) usleep(25000);
    }
    ASSERT_GE(probe, 0) << "sshd did not start; see " << dir_ << "/sshd.log";
    close(probe);
  }

  // The caller's ssh client on a pty of its own.
  std::unique_ptr<testing_support::PtySession> call(const std::string& key) {
    return testing_support::PtySession::run(
        "/usr/bin/ssh",
        {"-tt", "-F", "/dev/null", "-i", key, "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o",
         "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-p",
         std::to_string(port_), "127.0.0.1"});
  }

  std::string dir_;
  testing_support::PortLease lease_;
  int port_ = -1;
  Sshd sshd_;
};

TEST_F(SshServer, CallerGetsUtf8BoxDrawingAndAWorkingBackspace) {
  const std::string key = add_caller_key("caller_key", "Jane Caller");
  // The door shows a box from a file and asks for a line; its exit status,
  // the line's length, comes back as the ssh client's.
  std::ofstream(dir_ + "/box.txt", std::ios::binary) << "\xC9\xCD\xCD\xBB\r\n\xC8\xCD\xCD\xBC\r\n";
  start_sshd("FAULT_DOOR_FILE=" + dir_ + "/box.txt " QUELLIX_SOURCE_DIR "/examples/ssh/quellix-ssh-session " QUELLIX_BINARY_DIR
             "/tests/fault_door");
  auto caller = call(key);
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
  EXPECT_TRUE(run("test -z \"$(ls " + dir_ + "/nodes)\"")) << "the node folder stays after the call";
}

// Everybody logs in to one account: each key's caller is greeted by the
// name the key carries (UTF-8, shown on a UTF-8 terminal), and a caller
// whose key names nobody is asked for a name.
TEST_F(SshServer, EachKeysCallerHasTheirOwnName) {
  const std::string named = add_caller_key("named_key", "J\xc3\xb6rg \xc3\x9cnter");
  const std::string unnamed = add_caller_key("unnamed_key", "");
  start_sshd(QUELLIX_SOURCE_DIR "/examples/ssh/quellix-ssh-session " QUELLIX_BINARY_DIR "/quellix");

  auto first = call(named);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for_text("This door is in use", 15s)) << first->screen_text();
  EXPECT_NE(first->row_text(8).find("Sorry... J\xc3\xb6rg \xc3\x9cnter"), std::string::npos) << first->screen_text();
  first->write("x");
  auto status = first->wait_exit(15s);
  ASSERT_TRUE(status) << first->screen_text();
  EXPECT_EQ(status->code, 'x');

  auto second = call(unnamed);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->wait_for_text("Please enter your name:", 15s)) << second->screen_text();
  second->write("Sam Smith\r");
  ASSERT_TRUE(second->wait_for_text("This door is in use", 15s)) << second->screen_text();
  EXPECT_NE(second->row_text(8).find("Sorry... Sam Smith"), std::string::npos) << second->screen_text();
  second->write("y");
  status = second->wait_exit(15s);
  ASSERT_TRUE(status) << second->screen_text();
  EXPECT_EQ(status->code, 'y');
}

}  // namespace
