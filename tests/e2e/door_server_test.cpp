// The door as a server of its own, started per connection the way
// examples/systemd starts it: systemd-socket-activate in inetd mode accepts
// each caller and runs one door with the socket as standard input and output.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/isolation.h"

namespace {

// A door started under load (a sanitizer build, a busy machine) may take a
// while to reach its first screen.
constexpr std::chrono::seconds START{20};

using testing_support::ends_with;
using testing_support::receive_until;

// The telnet commands the door opens with, dropped: the caller's text.
std::string without_telnet_commands(const std::string& s) {
  std::string text;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) == 0xff && i + 2 < s.size()) {
      i += 2;
    } else {
      text.push_back(s[i]);
    }
  }
  return text;
}

TEST(DoorServer, ThreeCallersAtOnceEachGetTheirOwnDoorAndExit) {
  const std::string folder = testing::TempDir() + "quellix_server_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string statuses = folder + "/statuses";
  const std::string server = QUELLIX_SOURCE_DIR "/examples/systemd/server";
  const testing_support::PortLease lease;
  const int port = lease.port();
  ASSERT_GT(port, 0);
  // The unit's Environment= lines; the shell only records each door's status.
  testing_support::Door activator(
      "/usr/bin/systemd-socket-activate",
      {"--inetd", "--accept", "--listen=127.0.0.1:" + std::to_string(port), "--setenv=DOORKIT_COM1=stdio,telnet",
       "--setenv=DOORKIT_SCREEN=none", "--setenv=DOORKIT_GRAPHICS=none", "--setenv=DOORKIT_DROP_FOLDER=" + server + "/guest",
       "/bin/sh", "-c", QUELLIX_BINARY_DIR "/quellix " + server + "/quellix.cfg; echo $? >> " + statuses},
      {}, folder);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  std::vector<int> callers;
  for (int i = 0; i < 3; ++i) {
    int caller = -1;
    for (int tries = 0; tries < 100 && caller < 0; ++tries) {
      caller = testing_support::connect_to(address);
      if (caller < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(caller, 0) << activator.read_error_until("\n", std::chrono::seconds(1));
    callers.push_back(caller);
  }
  // No identity comes with a telnet connection: each caller is asked for
  // a name and greeted by it.
  const std::string prompt = "\xfe Please enter your name: ";
  for (std::size_t i = 0; i < callers.size(); ++i) {
    EXPECT_TRUE(ends_with(prompt)(without_telnet_commands(receive_until(callers[i], ends_with(prompt), START))));
    const std::string name = "Caller " + std::to_string(i + 1) + "\r";
    ASSERT_EQ(send(callers[i], name.data(), name.size(), MSG_NOSIGNAL), static_cast<ssize_t>(name.size()));
  }
  for (std::size_t i = 0; i < callers.size(); ++i) {
    const std::string notice = testing_support::quellix_notice("Caller " + std::to_string(i + 1), "Quellix Door Server");
    const std::string screen = without_telnet_commands(receive_until(callers[i], ends_with(testing_support::QUELLIX_NOTICE_END), START));
    EXPECT_TRUE(ends_with(notice)(screen)) << screen;
  }
  const std::string keys = "abc";
  for (std::size_t i = 0; i < callers.size(); ++i) {
    ASSERT_EQ(send(callers[i], &keys[i], 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(ends_with(testing_support::QUELLIX_GOODBYE)(receive_until(callers[i], ends_with(testing_support::QUELLIX_GOODBYE))));
    EXPECT_EQ(testing_support::receive_all(callers[i], std::chrono::seconds(3)), "") << "the door hangs up";
    close(callers[i]);
  }
  std::vector<int> codes;
  for (int tries = 0; tries < 100 && codes.size() < 3; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(statuses);
    codes.clear();
    for (int code; in >> code;) codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{'a', 'b', 'c'}));
  std::filesystem::remove_all(folder);
}

}  // namespace
