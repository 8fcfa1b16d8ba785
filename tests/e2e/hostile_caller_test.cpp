// The door binary against callers and boards that try to reach beyond the
// call: the caller's line on the door's own standard input and output.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using testing_support::Door;
using testing_support::ends_with;
using testing_support::Environment;
using testing_support::receive_all;
using testing_support::receive_until;

// Quellix at a terminal after a local logon, waiting for its key; null if
// it does not get there.
std::unique_ptr<testing_support::PtySession> local_door_at_a_terminal(testing_support::PtySession::Environment env) {
  if (::chdir(QUELLIX_SOURCE_DIR) != 0) return nullptr;
  env.push_back({"DOORKIT_SCREEN", "terminal"});
  auto session = testing_support::PtySession::run(QUELLIX_BINARY_DIR "/quellix", {"examples/local.cfg", "LOCAL"}, env);
  if (!session || !session->wait_for_text("Please enter your name")) return nullptr;
  session->write("John Smith\r");
  if (!session->wait_for_text("Please try again later!")) return nullptr;
  return session;
}

class HostileCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::TempDir() + "quellix_hostile_" + std::to_string(getpid());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
};

// A board hands the caller's socket over as the door's standard input and
// output and names it once more, by its own number or another descriptor of
// the same socket. Alt-D typed by the caller (ESC d) must reach the door as
// the caller's ESC, which Quellix returns, and never the sysop's shell.
TEST_F(HostileCaller, CallerOnStandardInputIsNeverTheSysopsKeyboard) {
  const std::string shell_ran = folder_ + "/shell-ran";
  const std::string shell = folder_ + "/shell.sh";
  std::ofstream(shell) << "#!/bin/sh\ntouch " << shell_ran << "\n";
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  std::filesystem::copy_file(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS", folder_ + "/DOOR.SYS");

  struct Case {
    const char* name;
    bool door32;
    bool same_number;  // the line named as descriptor 0 rather than another number
  };
  for (const Case& c : {Case{"DOORKIT_COM1=fd:0", false, true}, Case{"DOORKIT_COM1=fd:N", false, false},
                        Case{"DOOR32.SYS handle 0", true, true}, Case{"DOOR32.SYS handle N", true, false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(shell_ran);
    int ends[2];
    // The door's end is inherited at its own number as well as on 0 and 1.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    const int caller = ends[0];
    const std::string handle = c.same_number ? "0" : std::to_string(ends[1]);

    Environment env{{"COMSPEC", shell}, {"SHELL", shell}};
    std::string config;
    if (c.door32) {
      std::ofstream(folder_ + "/door32.sys") << "2\r\n" << handle << "\r\n0\r\nTest Board 1.0\r\n17\r\nJane Caller\r\nJC\r\n"
                                             << "20\r\n30\r\n1\r\n2\r\n";
      config = "DOOR32\r\n";
    } else {
      env.push_back({"DOORKIT_COM1", "fd:" + handle});
      config = "GAP\r\n";
    }
    std::ofstream(folder_ + "/door.cfg") << config << folder_ << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
    Door door(QUELLIX_BINARY_DIR "/quellix", {folder_ + "/door.cfg"}, env, folder_, ends[1]);
    close(ends[1]);

    const std::string notice = receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END));
    EXPECT_NE(notice.find("This door is in use."), std::string::npos) << notice << door.errors;
    ASSERT_EQ(send(caller, "\x1b" "d", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(door.exit_status(), 27) << receive_all(door.error_fd);
    EXPECT_FALSE(std::filesystem::exists(shell_ran)) << "the caller started the sysop's shell";
    const std::string rest = receive_all(caller, std::chrono::seconds(2));
    EXPECT_EQ(rest.find("EXIT to return"), std::string::npos) << rest;
    close(caller);
  }
}

// A FIFO nobody writes, or a folder, where the configuration or the drop
// file should be: the door must not wait on it, whatever a signal does, but
// say it cannot open the file and end with 1.
TEST_F(HostileCaller, FilesThatAreNotRegularAreUnableToOpen) {
  const std::string config = folder_ + "/door.cfg";
  const std::string drop = folder_ + "/DOOR.SYS";
  std::string upper_folder = folder_;
  for (char& ch : upper_folder) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string cannot_open_drop = "\xfe ERROR opening file: " + upper_folder + "\\DOOR.SYS!\a\a\n";
  const struct {
    const char* name;
    std::string fifo;  // made a FIFO; the other file is written normally
    bool drop_is_folder;
    std::string message;
  } cases[] = {
      {"drop file a FIFO", drop, false, cannot_open_drop},
      {"drop file a folder", "", true, cannot_open_drop},
      {"configuration a FIFO", config, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(config);
    std::filesystem::remove_all(drop);
    if (c.fifo == config) {
      ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
    } else {
      std::ofstream(config) << "GAP\r\n" << folder_ << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
    }
    if (c.fifo == drop) {
      ASSERT_EQ(mkfifo(drop.c_str(), 0600), 0);
    }
    if (c.drop_is_folder) std::filesystem::create_directory(drop);
    // The start-up error goes to standard output, here a pipe.
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    Door door(QUELLIX_BINARY_DIR "/quellix", {config}, {}, folder_, output[1]);
    close(output[1]);
    EXPECT_EQ(door.exit_status(), 1);
    const std::string said = receive_all(output[0]);
    close(output[0]);
    if (c.message.empty()) {
      EXPECT_EQ(said.rfind("\xfe ERROR", 0), 0u) << said;
    } else {
      EXPECT_EQ(said, c.message);
    }
  }
}

// A telnet caller floods "IAC DO 99" and never reads: every refusal the
// door owes is queued for a line that takes nothing. Whatever ends the call,
// the key, SIGTERM or a hang-up signal, the door must end with its status
// within two seconds, not spend minutes on each byte of its farewell.
TEST_F(HostileCaller, ACallerWhoFloodsAndNeverReadsCannotHoldTheEnd) {
  const struct {
    const char* name;
    int signal;  // 0: the caller presses k
    int status;
  } ends[] = {{"the key", 0, 'k'}, {"SIGTERM", SIGTERM, 0}, {"SIGHUP", SIGHUP, 0}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int caller = pair[0];
    fcntl(caller, F_SETFD, FD_CLOEXEC);
    int small = 4096;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "fd:" + std::to_string(pair[1]) + ",telnet"}});
    close(pair[1]);
    ASSERT_NE(receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END)).find("This door is in use."), std::string::npos) << door.errors;

    std::string flood;
    for (int i = 0; i < 4096; ++i) flood += "\xff\xfd\x63";
    const auto send_some = [&](const std::string& bytes, std::chrono::milliseconds within) {
      std::size_t sent = 0;
      const auto until = std::chrono::steady_clock::now() + within;
      while (sent < bytes.size() && std::chrono::steady_clock::now() < until) {
        const ssize_t n = send(caller, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
          sent += static_cast<std::size_t>(n);
        } else {
          usleep(1000);
        }
      }
      return sent;
    };
    std::size_t flooded = 0;
    for (int i = 0; i < 256; ++i) flooded += send_some(flood, std::chrono::milliseconds(50));
    ASSERT_GT(flooded, 1u << 20) << "the door kept reading";

    const auto asked = std::chrono::steady_clock::now();
    if (end.signal == 0) {
      ASSERT_EQ(send_some("k", std::chrono::seconds(2)), 1u);
    } else {
      kill(door.pid, end.signal);
    }
    while (!testing_support::process_ended(door.pid) && std::chrono::steady_clock::now() - asked < std::chrono::seconds(30)) {
      usleep(5000);
    }
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(door.exit_status(), end.status);
    EXPECT_LT(took, std::chrono::milliseconds(2500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    close(caller);
  }
}

// SIGTERM runs the exit procedure with its one-second pause; a second one
// ends the door at once, and the sysop's terminal is still restored.
TEST_F(HostileCaller, ASecondSigtermEndsTheDoorAtOnceAndRestoresTheTerminal) {
  auto session = local_door_at_a_terminal({});
  ASSERT_TRUE(session);
  const auto asked = std::chrono::steady_clock::now();
  kill(session->pid(), SIGTERM);
  // Taken before the second comes, which would else be merged into it.
  ASSERT_TRUE(testing_support::signal_taken(session->pid(), SIGTERM));
  kill(session->pid(), SIGTERM);
  const auto status = session->wait_exit();
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_LT(took, std::chrono::milliseconds(700)) << "the exit procedure's pause alone is a second";
  EXPECT_TRUE(session->terminal_sane());
}

// SIGTERM while the sysop's shell runs: the door does not wait for the
// sysop to leave it, but hangs it up and ends.
TEST_F(HostileCaller, SigtermWhileTheSysopsShellRunsEndsTheDoor) {
  auto session = local_door_at_a_terminal({{"SHELL", "/bin/sh"}, {"COMSPEC", ""}, {"PS1", "$ "}});
  ASSERT_TRUE(session);
  session->write("\x1b" "d");  // Alt-D
  ASSERT_TRUE(session->wait_for_text("Type EXIT to return to the door.....")) << session->screen_text();
  // The shell is up and waits for a command once its prompt is last.
  ASSERT_TRUE(session->wait_until([&] {
    const std::string text = session->screen_text();
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\n$") == 0;
  })) << session->screen_text();
  kill(session->pid(), SIGTERM);
  const auto status = session->wait_exit(std::chrono::seconds(5));
  ASSERT_TRUE(status) << "the door still waits for the shell";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(session->terminal_sane());
}

}  // namespace
