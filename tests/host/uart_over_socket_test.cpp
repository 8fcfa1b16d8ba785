// The UART keeps a socket line's modem lines between reads while they are
// all up; whatever takes them down must still show at the next read.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/lines/lines.h"
#include "platform/uart.h"
#include "tests/support/fake_machine.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint8_t CTS = 0x10, DSR = 0x20, DCD = 0x80;

struct UartOverSocket : ::testing::Test {
  testing_support::FakeMachine fake;
  int caller = -1;
  std::unique_ptr<host::FdLine> line;

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    caller = fds[1];
    line = std::make_unique<host::FdLine>(fds[0], fds[0], true, false, true);
    pc::attach_com_port(1, line.get());
    outportb(COM1 + 4, 0x0B);
  }
  void TearDown() override {
    pc::attach_com_port(1, nullptr);
    line.reset();
    if (caller >= 0) close(caller);
  }
  std::uint8_t modem_status() { return inportb(COM1 + 6); }
};

TEST_F(UartOverSocket, FullOutputTakesClearToSendAwayAndDrainingGivesItBack) {
  EXPECT_EQ(modem_status() & (CTS | DSR | DCD), CTS | DSR | DCD);
  // Nobody reads: the socket fills, then the line's own queue.
  int sent = 0;
  while ((modem_status() & CTS) && sent < 4 << 20) {
    outportb(COM1, 'x');
    ++sent;
  }
  ASSERT_EQ(modem_status() & CTS, 0) << "after " << sent << " bytes";

  char buffer[65536];
  while (read(caller, buffer, sizeof buffer) > 0) {
  }
  std::uint8_t status = 0;
  for (int i = 0; i < 200 && !((status = modem_status()) & CTS); ++i) usleep(1000);
  EXPECT_EQ(status & CTS, CTS);
  EXPECT_EQ(status & 0x01, 0x01);  // the change of CTS was latched
}

TEST_F(UartOverSocket, CallerLeavingShowsAsLostCarrier) {
  EXPECT_EQ(modem_status(), CTS | DSR | DCD);
  EXPECT_EQ(modem_status(), CTS | DSR | DCD);
  close(caller);
  caller = -1;
  pc::com_port(1)->poll();  // the next device poll reads the end of the stream
  EXPECT_EQ(modem_status(), CTS | 0x08 | 0x02);  // DCD and DSR gone, both deltas latched
}

// The UART stores bytes straight into room the line lends; they must reach
// the caller in order with the line's own writes, across its send threshold,
// count as held output, and go with the carrier.
TEST_F(UartOverSocket, BytesThroughLentRoomKeepTheirOrderAndGoWithTheCarrier) {
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    const auto byte = static_cast<std::uint8_t>('!' + (i * 7) % 90);
    if (i % 777 == 0) {
      const std::uint8_t block[3] = {'<', byte, '>'};
      ASSERT_EQ(line->write(block, sizeof block), sizeof block);
      expected.append(reinterpret_cast<const char*>(block), sizeof block);
    }
    outportb(COM1, byte);
    expected.push_back(static_cast<char>(byte));
    if (i == 0) {
      EXPECT_TRUE(line->holds_output());
    }
  }
  line->send_queued();
  EXPECT_FALSE(line->holds_output());
  std::string got(expected.size() + 1, '\0');
  ASSERT_EQ(read(caller, got.data(), got.size()), static_cast<ssize_t>(expected.size()));
  got.resize(expected.size());
  EXPECT_EQ(got, expected);

  outportb(COM1, 'x');
  close(caller);
  caller = -1;
  pc::com_port(1)->poll();
  EXPECT_EQ(modem_status() & DCD, 0);
  EXPECT_EQ(line->queued(), 0u);
  outportb(COM1, 'y');
  EXPECT_FALSE(line->holds_output());
}

}  // namespace

namespace {

// Past the room the line lends several times over: each time it fills, the
// bytes go to the host and the room is lent again, in order with the
// line's own writes.
TEST_F(UartOverSocket, BytesBeyondTheLentRoomKeepTheirOrderEachTimeItFills) {
  std::string expected;
  for (int i = 0; i < 50000; ++i) {
    const auto byte = static_cast<std::uint8_t>('a' + i % 26);
    if (i % 20000 == 19999) {
      const std::uint8_t block[2] = {'[', ']'};
      ASSERT_EQ(line->write(block, sizeof block), sizeof block);
      expected += "[]";
    }
    outportb(COM1, byte);
    expected.push_back(static_cast<char>(byte));
  }
  line->send_queued();
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = read(caller, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(got, expected);
}

}  // namespace
