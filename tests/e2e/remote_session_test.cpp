// The door binary with a caller on a real line: TCP (raw and telnet), a pty
// and the door's own standard input and output, through the UART driver and
// the FOSSIL. The sessions a caller of the test kit plays are on the kit;
// the exact telnet bytes, the RIPscrip query's real seconds, the door's own
// pty, an inetd socket pair and the door's own terminal screen stay on the
// raw harness, which they test too.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testing/gtest.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Environment;

const std::string NOTICE = testing_support::quellix_notice("Jane Caller", "Quellix Test BBS");
const std::string GOODBYE = testing_support::QUELLIX_GOODBYE;

using testing_support::Door;
using testing_support::ends_with;
using testing_support::receive_all;
using testing_support::receive_until;

int connect_to_door(Door& door) { return door.connect(); }

// A configuration naming the example DOOR.SYS by its full path, for doors
// started outside the source folder.
std::string config_file(const std::string& emulation) {
  const std::string path = testing::TempDir() + emulation + ".cfg";
  std::ofstream(path) << "GAP\r\n" QUELLIX_SOURCE_DIR "/examples/remote\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\n"
                      << emulation << "\r\n";
  return path;
}

void send_text(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

// A caller of the test kit's on the door's listening line.
class RemoteSessionOnTheKit : public doortest::DoorTest {
 protected:
  doortest::Door& quellix(doortest::DoorOptions options = {}) {
    return start(options.program(QUELLIX_BINARY_DIR "/quellix").line(doortest::LineKind::listening_raw));
  }
};

TEST_F(RemoteSessionOnTheKit, RawTcpCallerGetsTheNoticeAndEndsTheDoorWithAKey) {
  for (const bool fossil : {false, true}) {
    SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
    doortest::DoorOptions options;
    doortest::DoorConfig config;
    config.port_setting = "FOSSIL";
    if (fossil) options.config(config).env("DOORKIT_FOSSIL", "1");
    doortest::Door& door = quellix(options);
    ASSERT_TRUE(door.wait_until([&] { return ends_with(testing_support::QUELLIX_NOTICE_END)(door.received()); },
                                "the notice's end"));
    EXPECT_EQ(door.received(), NOTICE);
    door.type("y");
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 'y'));
    EXPECT_EQ(door.received(), NOTICE + GOODBYE);
  }
}

TEST_F(RemoteSessionOnTheKit, CallerHangingUpEndsTheDoorWithZero) {
  doortest::Door& door = quellix();
  ASSERT_TRUE(door.wait_for_text("Please try again later!"));
  door.hang_up();
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 0));
}

TEST(RemoteSession, TelnetClientNegotiatesAndEnterIsOneKey) {
  Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0"}});
  const int caller = connect_to_door(door);
  ASSERT_GE(caller, 0) << door.errors;
  const std::string opening("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x03\xff\xfd\x00\xff\xfd\x1f", 18);
  EXPECT_EQ(receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END)), opening + NOTICE);
  // A client's answers and a window-size report, then Enter as CR NUL.
  send_text(caller, std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x03\xff\xfb\x00", 15) +
                        std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\r\0", 11));
  EXPECT_EQ(receive_all(caller), GOODBYE);
  EXPECT_EQ(door.exit_status(), 13);
  close(caller);
}

TEST(RemoteSession, RipConfiguredAsksAndFallsBackToAnsiWhenNobodyAnswers) {
  Door door(config_file("RIP"), {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}});
  const int caller = connect_to_door(door);
  ASSERT_GE(caller, 0) << door.errors;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receive_until(caller, ends_with("\b \b\b \b\b \b")), "\x1b[!\b \b\b \b\b \b");
  EXPECT_EQ(receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END)), NOTICE);  // ANSI: no RIP reset sent
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(waited, 2.9);
  EXPECT_LT(waited, 4.0);
  send_text(caller, "q");
  EXPECT_EQ(receive_all(caller), GOODBYE);
  EXPECT_EQ(door.exit_status(), 'q');
  close(caller);
}

TEST(RemoteSession, PtyLineForATerminalProgram) {
  Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "pty"}});
  const std::string errors = door.read_error_until("/dev/pts/[0-9]+\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(errors, m, std::regex("COM1: (/dev/pts/[0-9]+)"))) << errors;
  const int terminal = open(m[1].str().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_EQ(receive_until(terminal, ends_with(testing_support::QUELLIX_NOTICE_END)), NOTICE);
  send_text(terminal, "\r");
  EXPECT_EQ(receive_until(terminal, ends_with(GOODBYE)), GOODBYE);
  EXPECT_EQ(door.exit_status(), 13);
  close(terminal);
}

// The board hands the door its own standard input and output as the line:
// the caller's bytes come in on one, the door's go out on the other, and
// the door's messages stay on standard error.
TEST(RemoteSession, StandardInputAndOutputCarryTheCall) {
  for (const bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "caller hangs up" : "caller presses a key");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "stdio"}}, ends[1]);
    close(ends[1]);
    const int caller = ends[0];
    EXPECT_EQ(receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END)), NOTICE);
    if (hang_up) {
      close(caller);
      EXPECT_EQ(door.exit_status(), 0);
    } else {
      send_text(caller, "k");
      EXPECT_EQ(receive_all(caller), GOODBYE);
      EXPECT_EQ(door.exit_status(), 'k');
      close(caller);
    }
    EXPECT_EQ(receive_all(door.error_fd).find('\x1b'), std::string::npos) << "nothing for the caller on standard error";
  }
}

TEST_F(RemoteSessionOnTheKit, WithTheCallerOnStandardOutputTheDoorsMessagesGoToStandardError) {
  doortest::DoorConfig config;
  config.drop_folder = "/nonexistent/quellix";
  doortest::Door& door =
      start(doortest::program(QUELLIX_BINARY_DIR "/quellix").line(doortest::LineKind::stdio).config(config));
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 1));
  EXPECT_EQ(door.messages(), "\xfe ERROR: /NONEXISTENT/QUELLIX\\DOOR.SYS not found!\a\a\n");
  EXPECT_EQ(door.received(), "");
}

TEST_F(RemoteSessionOnTheKit, WiringThatCannotBeOpenedEndsWithOneLineAndStatusOne) {
  doortest::Door& door = quellix(doortest::DoorOptions().env("DOORKIT_COM1", "tcp:127.0.0.1:1"));
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 1));
  EXPECT_EQ(door.messages(), "quellix: DOORKIT_COM1=tcp:127.0.0.1:1: cannot connect to 127.0.0.1:1: Connection refused\n");
}

TEST(RemoteSession, SysopScreenShowsTheNoticeAndTheConnection) {
  auto sysop = testing_support::PtySession::run(QUELLIX_BINARY_DIR "/quellix", {config_file("ANSI")},
                                                {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"DOORKIT_SCREEN", "terminal"}});
  ASSERT_TRUE(sysop);
  ASSERT_TRUE(sysop->wait_until([&] { return std::regex_search(sysop->output(), std::regex("on [0-9.]+:[0-9]+\r?\n")); }));
  const int caller = testing_support::connect_to_listening_door(sysop->output());
  ASSERT_GE(caller, 0);
  receive_until(caller, ends_with(testing_support::QUELLIX_NOTICE_END));
  EXPECT_TRUE(sysop->wait_for_text("Sorry... Jane Caller"));
  EXPECT_TRUE(sysop->wait_for_text("Please try again later!"));
  EXPECT_TRUE(sysop->wait_for_text("(38400)"));
  send_text(caller, "x");
  const auto status = sysop->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 'x');
  close(caller);
}

}  // namespace
