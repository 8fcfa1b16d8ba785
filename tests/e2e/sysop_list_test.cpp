// quellix-sysop list as the sysop reads it: a door whose line still waits
// for its caller is there, marked waiting, and the LINE column names each
// line's kind in a word, a DOOR32.SYS handle included.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/isolation.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Door;

// The sockets' folder of this test alone.
struct Runtime {
  std::string path;
  Runtime() {
    char pattern[] = "/tmp/quellix-list-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~Runtime() { std::filesystem::remove_all(path); }
  bool socket_offered() const { return testing_support::sysop_socket_offered(path); }
  // The door's row of the list, its columns one blank apart. Run as root,
  // the list shows every door on the machine, other tests' too.
  std::string row(pid_t pid) const {
    const std::string list = testing_support::output_of("XDG_RUNTIME_DIR=" + path + " " QUELLIX_BINARY_DIR
                                                        "/quellix-sysop list");
    std::istringstream rows(list);
    for (std::string row; std::getline(rows, row);) {
      row = std::regex_replace(row, std::regex(" +$| +(?= )"), "");
      if (row.find(" " + std::to_string(pid) + " ") != std::string::npos) return row;
    }
    return list;
  }
};

// NODE PID USER, then the rest of the row as the test gives it.
std::regex row_of(const std::string& pid, const std::string& rest) {
  return std::regex("^1 " + pid + " [^ ]+ " + rest + "$");
}

TEST(SysopList, ADoorWhoseLineWaitsForItsCallerIsListedAsWaiting) {
  Runtime runtime;
  Door door("examples/remote/remote.cfg",
            {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"XDG_RUNTIME_DIR", runtime.path}});
  const std::string pid = std::to_string(door.pid);
  door.read_error_until("waiting for a caller on [0-9.]+:[0-9]+\n");
  ASSERT_TRUE(runtime.socket_offered());
  // No time on or left yet: the call starts when the caller comes.
  std::string row = runtime.row(door.pid);
  EXPECT_TRUE(std::regex_match(row, row_of(pid, "Jane Caller - - tcp-listen waiting"))) << row;
  const int caller = door.connect();
  ASSERT_GE(caller, 0);
  testing_support::receive_until(caller, testing_support::ends_with(testing_support::QUELLIX_NOTICE_END));
  row = runtime.row(door.pid);
  EXPECT_TRUE(std::regex_match(row, row_of(pid, "Jane Caller Quellix v1.1 0 60 tcp-listen no"))) << row;
  close(caller);
}

// A line's options never run into the next column, and a DOOR32.SYS
// handle is a line too.
TEST(SysopList, TheLineColumnNamesEachLinesKindInAWord) {
  const std::string folder = testing::TempDir() + "quellix-list-door32";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/door.cfg") << "DOOR32\r\n" << folder << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  std::ofstream(folder + "/door32.sys") << "2\r\n" << ends[0] << "\r\n0\r\nTest Board 1.0\r\n17\r\nJane Caller\r\nJC\r\n"
                                        << "20\r\n30\r\n1\r\n1\r\n";
  const struct {
    const char* name;
    std::string config;
    testing_support::Environment env;
    const char* kind;
  } lines[] = {
      {"stdio with a character set", QUELLIX_SOURCE_DIR "/examples/remote/remote.cfg",
       {{"DOORKIT_COM1", "stdio,charset=utf8"}}, "stdio"},
      {"a DOOR32.SYS handle", folder + "/door.cfg", {}, "door32"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    Runtime runtime;
    auto env = line.env;
    env.push_back({"XDG_RUNTIME_DIR", runtime.path});
    int call[2] = {ends[0], ends[1]};
    if (std::string(line.kind) == "stdio") {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, call), 0);
    }
    Door door(QUELLIX_BINARY_DIR "/quellix", {line.config}, env, QUELLIX_SOURCE_DIR,
              std::string(line.kind) == "stdio" ? call[0] : -1);
    testing_support::receive_until(call[1], testing_support::ends_with(testing_support::QUELLIX_NOTICE_END));
    ASSERT_TRUE(runtime.socket_offered());
    const std::string row = runtime.row(door.pid);
    EXPECT_TRUE(std::regex_match(row, row_of(std::to_string(door.pid), std::string("Jane Caller Quellix v1.1 0 [0-9]+ ") +
                                                                          line.kind + " no")))
        << row;
    if (call[0] != ends[0]) {
      close(call[0]);
      close(call[1]);
    }
  }
  close(ends[0]);
  close(ends[1]);
  std::filesystem::remove_all(folder);
}

}  // namespace
