// DOOR --diagnose CONFIG: the report of how the door would start, without a
// session: a line that connects is described, never tried, and a wiring
// that cannot be opened ends the report as it would end the door.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/door_process.h"

namespace {

using testing_support::Door;
using testing_support::receive_all;

class Diagnose : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::TempDir() + "diagnose_" + std::to_string(getpid());
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/door.cfg") << "GAP\r\n" << folder_ << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
    std::filesystem::copy_file(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS", folder_ + "/DOOR.SYS");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The report on standard output, standard error and the status.
  struct Report {
    std::string output, errors;
    int status;
  };
  Report diagnose(const testing_support::Environment& env) {
    int console[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, console), 0);
    Door door(QUELLIX_BINARY_DIR "/quellix", {"--diagnose", folder_ + "/door.cfg"}, env, folder_, console[1]);
    close(console[1]);
    Report r;
    r.output = receive_all(console[0]);
    r.errors = receive_all(door.error_fd);
    r.status = door.exit_status();
    close(console[0]);
    return r;
  }

  std::string folder_;
};

TEST_F(Diagnose, AConnectingLineIsDescribedNotTried) {
  int port = -1;
  const int board = testing_support::bind_loopback(port);
  ASSERT_GE(board, 0);
  const std::string wiring = "tcp:127.0.0.1:" + std::to_string(port);
  const Report r = diagnose({{"DOORKIT_COM1", wiring}});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_NE(r.output.find("\nCOM1: connects to 127.0.0.1:" + std::to_string(port) + " (not tried here), raw, from DOORKIT_COM1=" +
                          wiring + "\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(r.output.size() >= 6 && r.output.substr(r.output.size() - 6) == "ready\n") << r.output;
  pollfd p{board, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the door connected to the board";
  close(board);
}

TEST_F(Diagnose, AWiringThatCannotBeOpenedIsTheDoorsStartUpError) {
  const Report r = diagnose({{"DOORKIT_COM1", "fd:987"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "quellix: DOORKIT_COM1=fd:987: descriptor 987 is not open\n");
  EXPECT_EQ(r.output.find("ready"), std::string::npos) << r.output;
}

}  // namespace
