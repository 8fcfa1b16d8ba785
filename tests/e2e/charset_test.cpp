// A line with charset=auto: three callers on a loopback socket, a UTF-8
// terminal, a code page 437 terminal and one that never answers the probe.
// Each gets the notice in its own set, the door never sees the probe's
// answer, and the UTF-8 caller's screen shows what the sysop's shows.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "host/files/cp437.h"
#include "tests/support/caller_terminal.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Door;
using testing_support::ends_with;
using testing_support::receive_until;
using Terminal = testing_support::CallerTerminal;

const std::string PROBE = "\x1b" "7\x1b[s\r\xC3\xA9\x1b[6n";
const std::string ERASE = "\r  \x1b[u\x1b" "8";
// A caller and a board whose names need code page 437's upper half.
const std::string CALLER = "J\x81rgen M\x94ller";
const std::string BOARD = "\xCD\xCD Caf\x82 \xB0\xB1\xB2 \xCD\xCD";

// A drop-file folder and configuration for that caller and board.
std::string write_call_files() {
  const std::string folder = testing::TempDir() + "charset_call_" + std::to_string(getpid());
  mkdir(folder.c_str(), 0755);
  std::ifstream in(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS", std::ios::binary);
  std::stringstream door_sys;
  door_sys << in.rdbuf();
  std::string text = door_sys.str();
  text.replace(text.find("Jane Caller"), 11, CALLER);
  std::ofstream(folder + "/DOOR.SYS", std::ios::binary) << text;
  const std::string config = folder + "/door.cfg";
  std::ofstream(config, std::ios::binary) << "GAP\r\n" << folder << "\r\n" << BOARD << "\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n";
  return config;
}

std::string utf8_of(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    out += byte < 0x80 ? std::string(1, c) : host::cp437_to_utf8(byte);
  }
  return out;
}

// What the caller receives up to the notice's last dots, fed to `terminal`
// as it arrives so that it can answer the probe.
std::string receive_notice(int fd, Terminal* terminal) {
  std::string got;
  for (int i = 0; i < 100 && !ends_with(testing_support::QUELLIX_NOTICE_END)(got); ++i) {
    const std::string piece = receive_until(fd, [](const std::string& s) { return !s.empty(); }, 3s);
    if (piece.empty()) break;
    if (terminal) terminal->feed(piece);
    got += piece;
  }
  return got;
}

std::string notice(bool utf8) {
  const std::string n = testing_support::quellix_notice(CALLER, BOARD);
  return utf8 ? utf8_of(n) : n;
}

TEST(CharsetAuto, EachCallerGetsItsSetAndTheDoorNeverSeesTheProbe) {
  const std::string config = write_call_files();
  const struct {
    const char* name;
    bool answers, utf8;
  } callers[] = {{"utf8 terminal", true, true}, {"cp437 terminal", true, false}, {"no answer", false, false}};
  for (const auto& c : callers) {
    SCOPED_TRACE(c.name);
    Door door(config, {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw,charset=auto"}});
    const int fd = door.connect();
    ASSERT_GE(fd, 0) << door.errors;
    Terminal terminal(fd, c.utf8);
    const auto start = std::chrono::steady_clock::now();
    const std::string got = receive_notice(fd, c.answers ? &terminal : nullptr);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(got, PROBE + ERASE + notice(c.utf8));
    if (!c.answers) {
      EXPECT_GT(waited, 0.9);
    }
    ::write(fd, "y", 1);
    receive_until(fd, [](const std::string&) { return false; }, 3s);
    // The door's one key is the caller's: no byte of the answer came first.
    EXPECT_EQ(door.exit_status(), 'y');
    close(fd);
  }
}

TEST(CharsetAuto, Utf8CallersScreenShowsTheSysopsCharacters) {
  const std::string config = write_call_files();
  auto sysop = testing_support::PtySession::run(QUELLIX_BINARY_DIR "/quellix", {config},
                                                {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw,charset=auto"},
                                                 {"DOORKIT_SCREEN", "terminal"},
                                                 {"DOORKIT_GRAPHICS", "none"}});
  ASSERT_TRUE(sysop);
  const int fd = testing_support::connect_to_door_on(*sysop);
  ASSERT_GE(fd, 0);
  Terminal caller(fd, true);
  receive_notice(fd, &caller);
  ASSERT_TRUE(sysop->wait_for_text(utf8_of(BOARD)));
  int differing = 0;
  for (int row = 0; row < 23; ++row) {
    for (int column = 0; column < 80; ++column) {
      if (caller.cell(row, column) == sysop->cell(row, column).text) continue;
      if (++differing <= 5) ADD_FAILURE() << "row " << row + 1 << " column " << column + 1 << ": caller "
                                          << caller.cell(row, column) << ", sysop " << sysop->cell(row, column).text;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(caller.cell(8, 34), "ü");
  ::write(fd, "z", 1);
  const auto status = sysop->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 'z');
  close(fd);
}

}  // namespace
