// The door binary started as a DOOR32.SYS board starts it: the caller's
// connection already open and inherited as a descriptor, named in the drop
// file, with no wiring variable.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/door_process.h"

namespace {

// A door started under load (a sanitizer build, a busy machine) may take a
// while to reach its first screen.
constexpr std::chrono::seconds START{20};

using namespace std::string_literals;

using testing_support::Door;
using testing_support::ends_with;
using testing_support::receive_all;
using testing_support::receive_until;

const std::string NOTICE = testing_support::quellix_notice("Jane Caller", "Quellix Test BBS");
const std::string GOODBYE = testing_support::QUELLIX_GOODBYE;

// The board's end of the call (inherited by the door) and the caller's end.
struct Connection {
  int board = -1;
  int caller = -1;
};

Connection socket_pair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return {fds[0], fds[1]};
}

// A caller connected to the board over loopback TCP, as a telnet board
// accepts one.
Connection loopback_tcp() {
  int port = -1;
  const int listener = testing_support::bind_loopback(port);
  Connection c;
  if (listener >= 0) {
    c.caller = testing_support::connect_to("127.0.0.1:" + std::to_string(port));
    if (c.caller >= 0) c.board = accept(listener, nullptr, nullptr);
    close(listener);
  }
  return c;
}

class Door32Session : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::TempDir() + "quellix_door32_" + std::to_string(getpid());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes door.cfg and the board's door32.sys (lower case, as Linux boards
  // write it) and starts the door on them.
  std::unique_ptr<Door> start(const std::string& comm_type, int handle, bool fossil = false,
                              testing_support::Environment env = {}, const std::string& caller = "Jane Caller",
                              int stdio_fd = -1) {
    std::ofstream(folder_ + "/door.cfg") << "DOOR32\r\n" << folder_ << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n"
                                         << (fossil ? "FOSSIL" : "0") << "\r\nANSI\r\n";
    std::ofstream(folder_ + "/door32.sys") << comm_type << "\r\n" << handle << "\r\n0\r\nTest Board 1.0\r\n17\r\n" << caller << "\r\nJC\r\n"
                                           << "20\r\n30\r\n1\r\n2\r\n";
    if (fossil) env.push_back({"DOORKIT_FOSSIL", "1"});
    return std::make_unique<Door>(QUELLIX_BINARY_DIR "/quellix", std::vector<std::string>{folder_ + "/door.cfg"}, env,
                                  folder_, stdio_fd);
  }

  std::string folder_;
};

// Without SIGPIPE, so a connection the door shut down fails the test instead
// of killing it.
void send_text(int fd, const std::string& s) {
  ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

TEST_F(Door32Session, InheritedConnectionCarriesTheCallAndStaysWithTheBoard) {
  const struct {
    const char* name;
    Connection (*make)();
    bool fossil;
  } connections[] = {
      {"socketpair", socket_pair, false},
      {"loopback TCP", loopback_tcp, false},
      {"loopback TCP through the FOSSIL", loopback_tcp, true},
  };
  for (const auto& [name, make, fossil] : connections) {
    SCOPED_TRACE(name);
    const Connection c = make();
    ASSERT_GE(c.board, 0);
    ASSERT_GE(c.caller, 0);
    auto door = start("2", c.board, fossil);
    // Raw: a telnet board has negotiated already, so no option bytes come first.
    EXPECT_EQ(receive_until(c.caller, ends_with(testing_support::QUELLIX_NOTICE_END)), NOTICE) << door->errors;
    send_text(c.caller, "k");
    EXPECT_EQ(receive_until(c.caller, ends_with(GOODBYE)), GOODBYE);
    EXPECT_EQ(door->exit_status(), 'k');
    // The door leaves the connection open for the board to go on with it.
    send_text(c.board, "back at the board");
    EXPECT_EQ(receive_until(c.caller, ends_with("board"), std::chrono::seconds(2)), "back at the board");
    close(c.board);
    EXPECT_EQ(receive_all(c.caller, std::chrono::seconds(2)), "");
    close(c.caller);
  }
}

// Comm type 2 is a telnet socket: the board has negotiated, and the
// client goes on sending commands (NAWS on a resize, keep-alives) that are
// no keys; a 0xFF the door sends is doubled. Comm type 1 is a raw line.
// DOORKIT_DOOR32_LINE overrides what the comm type says.
TEST_F(Door32Session, CommTypeTwoSpeaksTelnetWithoutAnOpeningAndOneIsRaw) {
  const std::string naws_then_q = "\xff\xfb\x1f" "q";
  const struct {
    const char* comm_type;
    const char* override_value;
    bool telnet;
    std::string from_caller;
    int status;
  } cases[] = {
      {"2", nullptr, true, naws_then_q, 'q'},
      {"2", nullptr, true, "\xff\xf1\xff\xf6\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0q"s, 'q'},  // NOP, AYT, NAWS report
      {"2", nullptr, true, "\xff\xff", 0xff},
      {"2", "raw", false, naws_then_q, 0xff},
      {"1", nullptr, false, naws_then_q, 0xff},
      {"1", "telnet", true, naws_then_q, 'q'},
  };
  for (const auto& [comm_type, override_value, telnet, from_caller, status] : cases) {
    SCOPED_TRACE(std::string(comm_type) + " " + (override_value ? override_value : "") + " " + std::to_string(status));
    const Connection c = loopback_tcp();
    ASSERT_GE(c.board, 0);
    testing_support::Environment env;
    if (override_value) env.push_back({"DOORKIT_DOOR32_LINE", override_value});
    auto door = start(comm_type, c.board, false, env, "J\xffne Caller");
    close(c.board);
    const std::string notice = testing_support::quellix_notice(telnet ? "J\xff\xffne Caller" : "J\xffne Caller", "Quellix Test BBS");
    EXPECT_EQ(receive_until(c.caller, ends_with(testing_support::QUELLIX_NOTICE_END), START), notice) << door->read_error_until("\n", std::chrono::seconds(1));
    send_text(c.caller, from_caller);
    EXPECT_TRUE(ends_with(GOODBYE)(receive_until(c.caller, ends_with(GOODBYE))));
    EXPECT_EQ(door->exit_status(), status);
    close(c.caller);
  }
}

TEST_F(Door32Session, Door32LineVariableTakesTelnetOrRawOnly) {
  auto door = start("2", 0, false, {{"DOORKIT_DOOR32_LINE", "ssh"}});
  EXPECT_EQ(door->exit_status(), 1);
  EXPECT_EQ(receive_all(door->error_fd),
            "quellix: DOORKIT_DOOR32_LINE must be telnet, raw, rlogin or websocket:FRAMING "
            "(telnet, binary, plain, quellix), not 'ssh'\n");
}

TEST_F(Door32Session, CallerHangingUpEndsTheDoorWithZero) {
  const Connection c = socket_pair();
  ASSERT_GE(c.board, 0);
  auto door = start("1", c.board);
  close(c.board);
  receive_until(c.caller, ends_with(testing_support::QUELLIX_NOTICE_END));
  close(c.caller);
  EXPECT_EQ(door->exit_status(), 0);
}

// A handle that is not open is a drop-file error, unless COM1 is wired:
// then the wiring carries the call and the sysop's log says why.
TEST_F(Door32Session, HandleThatIsNotOpenIsAnErrorOfItsLineUnlessCom1IsWired) {
  int console[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, console), 0);
  auto door = start("2", 213, false, {}, "Jane Caller", console[1]);
  close(console[1]);
  EXPECT_EQ(door->exit_status(), 1);
  std::string drop_file = folder_ + "\\DOOR32.SYS";
  for (char& c : drop_file) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  EXPECT_EQ(receive_all(console[0]), "\xfe ERROR: " + drop_file + " line 2: descriptor 213 is not open!\a\a\n");
  close(console[0]);

  const Connection c = socket_pair();
  auto wired = start("2", 213, false, {{"DOORKIT_COM1", "fd:" + std::to_string(c.board)}});
  close(c.board);
  EXPECT_EQ(receive_until(c.caller, ends_with(testing_support::QUELLIX_NOTICE_END), START), NOTICE);
  send_text(c.caller, "x");
  EXPECT_EQ(wired->exit_status(), 'x');
  EXPECT_EQ(receive_all(wired->error_fd),
            "quellix: " + drop_file + " line 2: descriptor 213 is not open; COM1 is wired, so the door uses that line\n");
  close(c.caller);
}

}  // namespace
