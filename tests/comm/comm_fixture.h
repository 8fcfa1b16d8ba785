// A door with a caller on COM1 (or another port) over a scripted line, on
// the fake machine. `stepping` makes every clock reading move time on, for
// the driver's busy waits that never idle.
#pragma once

#include <gtest/gtest.h>

#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "platform/devices.h"
#include "platform/fossil.h"
#include "platform/line.h"
#include "platform/uart.h"
#include "tests/support/fake_machine.h"

namespace comm_test {

class SteppingClock : public testing_support::FakeClock {
 public:
  std::uint64_t monotonic_us() override { return now_us += step_us; }
  std::uint64_t step_us = 50;
};

struct RemoteCaller : ::testing::Test {
  testing_support::FakeMachine fake;
  pc::ScriptedLine line;

  // Power-on with the caller's line on COM `port`, a 38400 bit/s call.
  void wire(int port = 1, int irq_line = -1, bool fossil = false) {
    fake.reset();
    pc::attach_com_port(port, &line, irq_line);
    if (fossil) pc::install_fossil();
    TX_RTS = 1;
    TX_XON = 1;
    TX_XONOFF = 0;
    KZBAUDRATE = 38400;
    KZSERIALPORT = static_cast<std::int16_t>(port);
  }
  void SetUp() override { wire(); }

  std::uint64_t now_us() { return pc::machine().wiring.clock->monotonic_us(); }
  // Lets the machine run until the line's bytes have reached the door.
  void settle(int idles = 5) {
    for (int i = 0; i < idles; ++i) platform_idle();
  }
  std::string read_all() {
    std::string got;
    for (int c; (c = KZCOMMGETCH8250()) != -1;) got.push_back(static_cast<char>(c));
    return got;
  }
  std::vector<pc::PortAccess> writes_to(std::uint16_t port) {
    std::vector<pc::PortAccess> found;
    for (const auto& a : pc::port_log()) {
      if (a.write && a.port == port) found.push_back(a);
    }
    return found;
  }
};

}  // namespace comm_test
