// The door binary against callers and boards that try to reach beyond the
// call: the caller's line on the door's own standard input and output.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/door_process.h"

namespace {

using testing_support::Door;
using testing_support::ends_with;
using testing_support::Environment;
using testing_support::receive_all;
using testing_support::receive_until;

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

    const std::string notice = receive_until(caller, ends_with("..."));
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

}  // namespace
