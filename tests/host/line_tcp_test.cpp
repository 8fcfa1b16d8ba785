// Linux lines over real sockets, ptys and a pty standing in for a serial
// device.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/process/clock.h"
#include "host/lines/lines.h"
#include "tests/support/door_process.h"

namespace {

// Whatever arrives within `ms`, at most `max` bytes.
std::string receive(int fd, int ms = 200, std::size_t max = 1 << 20) {
  std::string got;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  while (got.size() < max && ::poll(&p, 1, ms) > 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void send_text(int fd, const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

std::string read_line(pc::Line& line, int ms = 500) {
  std::string got;
  std::uint8_t buffer[256];
  for (int i = 0; i < ms / 10; ++i) {
    line.poll();
    const std::size_t n = line.read(buffer, sizeof buffer);
    got.append(reinterpret_cast<char*>(buffer), n);
    if (n == 0 && !got.empty()) break;
    usleep(10000);
  }
  return got;
}

void write_text(pc::Line& line, const std::string& s) {
  line.write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  line.poll();
}

const std::string OPENING("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x03\xff\xfd\x00\xff\xfd\x1f", 18);

struct Listening : ::testing::Test {
  std::unique_ptr<pc::Line> line;
  int caller = -1;
  void open(const std::string& options) {
    std::string error;
    line = host::open_line("tcp-listen:127.0.0.1:0" + options, error);
    ASSERT_TRUE(line) << error;
    EXPECT_FALSE(line->carrier());
    caller = testing_support::connect_to(host::listening_address(*line));
    ASSERT_GE(caller, 0);
    line->set_dtr(true);  // answers the caller waiting in the backlog
    ASSERT_TRUE(line->carrier());
  }
  void TearDown() override {
    if (caller >= 0) close(caller);
  }
};

TEST_F(Listening, TelnetNegotiatesCharacterModeAndFiltersCommands) {
  open("");
  EXPECT_EQ(receive(caller), OPENING);
  int rows = 0, columns = 0;
  EXPECT_FALSE(line->caller_size(rows, columns));
  // The client agrees (window size too) and reports its window, 255 wide
  // (the 0xFF doubled), then sends a subnegotiation, a no-op, an escaped
  // 0xFF and Enter as CR NUL.
  send_text(caller, std::string("\xff\xfd\x01\xff\xfb\x03\xff\xfb\x00\xff\xfb\x1f", 12) +
                        std::string("\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0", 10) + "a\xff\xff" +
                        std::string("\xff\xfa\x18\x00xterm\xff\xf0\xff\xf1", 13) + std::string("b\r\0", 3));
  EXPECT_EQ(read_line(*line), "a\xff" "b\r");
  EXPECT_EQ(receive(caller), "");  // nothing for options it agreed
  ASSERT_TRUE(line->caller_size(rows, columns));
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(columns, 255);
  write_text(*line, "x\xffy");
  EXPECT_EQ(receive(caller), "x\xff\xffy");
}

TEST_F(Listening, TelnetWindowSizeChangesDuringTheSession) {
  open("");
  receive(caller);
  send_text(caller, std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 12) + "k");
  EXPECT_EQ(read_line(*line), "k");
  int rows = 0, columns = 0;
  ASSERT_TRUE(line->caller_size(rows, columns));
  EXPECT_EQ(rows * 1000 + columns, 25080);
  // The window resized, its report split over two packets, keys around it.
  send_text(caller, std::string("x\xff\xfa\x1f\x00", 5));
  EXPECT_EQ(read_line(*line), "x");
  send_text(caller, std::string("\x84\x00\x2b\xff\xf0y", 6));
  EXPECT_EQ(read_line(*line), "y");
  ASSERT_TRUE(line->caller_size(rows, columns));
  EXPECT_EQ(rows * 1000 + columns, 43132);
  // A report of 0 (unknown) or of the wrong length keeps what was known.
  send_text(caller, std::string("\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0\xff\xfa\x1f\x00\x10\xff\xf0z", 17));
  EXPECT_EQ(read_line(*line), "z");
  ASSERT_TRUE(line->caller_size(rows, columns));
  EXPECT_EQ(rows * 1000 + columns, 43132);
}

TEST_F(Listening, RawLineIsTransparentAndHangsUpOnDtr) {
  open(",raw");
  write_text(*line, "\x1b[2J\n\r\xff");
  EXPECT_EQ(receive(caller), "\x1b[2J\n\r\xff");
  send_text(caller, "\xff\xfd\x01q");
  EXPECT_EQ(read_line(*line), "\xff\xfd\x01q");
  line->set_dtr(false);
  EXPECT_FALSE(line->carrier());
  char c;
  EXPECT_EQ(::read(caller, &c, 1), 0);  // the caller sees the connection end
  line->set_dtr(true);                 // one caller only: no second answer
  EXPECT_FALSE(line->carrier());
}

TEST_F(Listening, CallerClosingDropsCarrierAfterItsLastBytes) {
  open(",raw");
  send_text(caller, "bye");
  close(caller);
  caller = -1;
  EXPECT_EQ(read_line(*line), "bye");
  for (int i = 0; i < 20 && line->carrier(); ++i) {
    std::uint8_t b;
    line->read(&b, 1);
    line->poll();
    usleep(5000);
  }
  EXPECT_FALSE(line->carrier());
  // Without a caller the line swallows output and never wakes a wait.
  EXPECT_EQ(line->write(reinterpret_cast<const std::uint8_t*>("x"), 1), 1u);
  pollfd p{line->wait_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST_F(Listening, SlowCallerDropsCtsUntilItReads) {
  open(",raw");
  int small = 4096;
  setsockopt(line->wait_fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string block(4096, 'z');
  std::size_t written = 0;
  // Asked once per block: a second look may find room the kernel has made
  // since, by packing what the caller has not read.
  bool accepting = true;
  for (int i = 0; i < 2000 && (accepting = line->can_accept()); ++i) {
    written += line->write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
  }
  EXPECT_FALSE(accepting);
  std::size_t got = 0;
  for (int i = 0; i < 500 && got < written; ++i) {
    got += receive(caller, 10).size();
    line->poll();
  }
  EXPECT_EQ(got, written);
  EXPECT_TRUE(line->can_accept());
}

TEST_F(Listening, HeldOutputEndsAnIdleWaitOnceTheSocketTakesMore) {
  open(",raw");
  int small = 4096;
  setsockopt(line->wait_fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  EXPECT_EQ(line->output_wait_fd(), -1);
  const std::string block(4096, 'z');
  std::size_t written = 0;
  for (int i = 0; i < 2000 && !line->holds_output(); ++i)
    written += line->write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
  ASSERT_TRUE(line->holds_output());
  EXPECT_EQ(line->output_wait_fd(), line->wait_fd());
  // The caller reads what the socket holds; the line's own bytes stay held
  // until the door looks again, and the wait must not sleep through that.
  std::size_t got = receive(caller, 50).size();
  ASSERT_GT(got, 0u);
  host::PollWaiter waiter;
  const auto start = std::chrono::steady_clock::now();
  waiter.wait_or_writable({}, {line->output_wait_fd()}, 20'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  for (int i = 0; i < 500 && got < written; ++i) {
    line->poll();
    got += receive(caller, 10).size();
  }
  EXPECT_EQ(got, written);
  EXPECT_EQ(line->output_wait_fd(), -1);
}

TEST(TcpConnect, RawByDefaultAndTelnetOnRequest) {
  for (const std::string option : {"", ",telnet"}) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    listen(server, 1);
    socklen_t len = sizeof sa;
    getsockname(server, reinterpret_cast<sockaddr*>(&sa), &len);
    std::string error;
    auto line = host::open_line("tcp:127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + option, error);
    ASSERT_TRUE(line) << error;
    const int peer = accept(server, nullptr, nullptr);
    EXPECT_TRUE(line->carrier());
    write_text(*line, "\xff");
    EXPECT_EQ(receive(peer), option.empty() ? std::string("\xff") : OPENING + "\xff\xff");
    close(peer);
    close(server);
  }
}

TEST(OpenLine, ReasonsForWiringsThatCannotBeOpened) {
  const std::pair<std::string, std::string> cases[] = {
      {"tcp:127.0.0.1:1", "cannot connect to 127.0.0.1:1: Connection refused"},
      {"tcp:nohostport", "expected tcp:HOST:PORT"},
      {"tcp-listen:127.0.0.1:x", "expected tcp-listen:HOST:PORT"},
      {"fd:987", "descriptor 987 is not open"},
      {"fd:x", "expected fd:N"},
      {"/nonexistent/tty", "cannot open /dev/../nonexistent/tty"},
      {"/dev/null", "/dev/null is not a serial device"},
      {"pty,fast", "unknown option \"fast\""},
      {"stdio,irq=16", "irq= takes a line number 0-15"},
      {"modem", "unknown line \"modem\""},
  };
  for (const auto& [wiring, reason] : cases) {
    std::string error;
    EXPECT_FALSE(host::open_line(wiring, error)) << wiring;
    if (wiring[0] == '/' && wiring != "/dev/null") {
      EXPECT_EQ(error.rfind("cannot open /nonexistent/tty", 0), 0u) << error;
    } else {
      EXPECT_EQ(error.rfind(reason, 0), 0u) << wiring << ": " << error;
    }
  }
  EXPECT_EQ(host::wiring_irq("tcp-listen:2323,irq=5"), 5);
  EXPECT_EQ(host::wiring_irq("tcp-listen:2323,raw"), -1);
}

TEST(InheritedDescriptor, SocketHandedOverByABoard) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string error;
  auto line = host::open_line("fd:" + std::to_string(pair[0]), error);
  ASSERT_TRUE(line) << error;
  EXPECT_TRUE(line->carrier());
  EXPECT_EQ(line->wait_fd(), pair[0]);
  send_text(pair[1], "\r");
  EXPECT_EQ(read_line(*line), "\r");
  write_text(*line, "ok");
  EXPECT_EQ(receive(pair[1]), "ok");
  line.reset();  // the door ending leaves the board's socket open
  EXPECT_NE(fcntl(pair[0], F_GETFD), -1);
  close(pair[0]);
  close(pair[1]);
}

// Each "IAC DO 99" is refused; a caller who sends them by the megabyte and
// reads none of the refusals must not grow the door's queue past its limit.
TEST(InheritedDescriptor, TelnetAnswersToACallerWhoNeverReadsStayWithinTheOutputLimit) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int small = 4096;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  host::FdLine line(pair[0], pair[0], true, true, false);
  std::string flood;
  for (int i = 0; i < 1024; ++i) flood += "\xff\xfd\x63";
  std::size_t sent = 0;
  std::uint8_t data[4096];
  for (int i = 0; i < 4000; ++i) {
    const ssize_t n = send(pair[1], flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    while (line.read(data, sizeof data) > 0) {
    }
    line.poll();
  }
  EXPECT_GT(sent, 4u << 20);
  EXPECT_LE(line.queued(), host::FdLine::OUTPUT_LIMIT);
  close(pair[0]);
  close(pair[1]);
}

TEST(Pty, AnswersWhenATerminalOpensItAndHangsUpWhenItCloses) {
  std::string error;
  auto line = host::open_line("pty", error);
  ASSERT_TRUE(line) << error;
  const std::string name = host::pty_name(*line);
  ASSERT_EQ(name.rfind("/dev/pts/", 0), 0u) << name;
  const int terminal = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  line->set_dtr(true);
  EXPECT_TRUE(line->carrier());
  write_text(*line, "\n\r\x1b[0m");
  EXPECT_EQ(receive(terminal), "\n\r\x1b[0m");  // raw: no newline translation
  send_text(terminal, "\r\x03");
  EXPECT_EQ(read_line(*line), "\r\x03");
  close(terminal);
  line->poll();
  EXPECT_FALSE(line->carrier());
}

TEST(SerialDevice, SettingsGoToTermios) {
  // A pty slave is a terminal device with termios but without modem lines.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  const std::string name = ptsname(master);
  std::string error;
  auto line = host::open_line(name, error);
  ASSERT_TRUE(line) << error;
  EXPECT_TRUE(line->carrier());
  EXPECT_TRUE(line->can_accept());
  line->configure(pc::settings_from_registers(3, 0x1A));  // 38400 7E1
  const int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  // Only the speed: a pty keeps 8 data bits without parity whatever it is told.
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_FALSE(t.c_lflag & ICANON);
  line->configure(pc::settings_from_registers(384, 0x03));
  tcgetattr(slave, &t);
  EXPECT_EQ(cfgetospeed(&t), B300);
  write_text(*line, "AT\r");
  EXPECT_EQ(receive(master), "AT\r");
  send_text(master, "OK");
  EXPECT_EQ(read_line(*line), "OK");
  close(slave);
  close(master);
}

}  // namespace
