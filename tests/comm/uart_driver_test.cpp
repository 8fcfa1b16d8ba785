#include <string>

#include "tests/comm/comm_fixture.h"

using comm_test::RemoteCaller;
using pc::PortAccess;

namespace {

struct OpenCase {
  int port;
  int irq;  // configuration's line 6; 0 = standard
  int vector;
  std::uint16_t mask_bit;
  std::uint16_t mask_port;
};

TEST_F(RemoteCaller, OpenInstallsHandlerOnTheConfiguredLineAndUnmasksIt) {
  const OpenCase cases[] = {
      {2, 10, 0x72, 0x04, 0xA1}, {1, 5, 0x0D, 0x20, 0x21}, {1, 0, 0x0C, 0x10, 0x21}, {4, 0, 0x0B, 0x08, 0x21}};
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.port * 100 + c.irq);
    wire(c.port, c.irq ? c.irq : -1);
    KZNONSTANDARDIRQ = static_cast<std::int16_t>(c.irq);
    const far_address before = getvect(c.vector);
    pc::set_port_log(true);
    KZCOMMOPEN(c.port);

    EXPECT_EQ(PORT_OPEN, 1);
    EXPECT_EQ(IRQ, c.vector);
    EXPECT_EQ(PIC_MASK, c.mask_bit);
    EXPECT_EQ(ATIRQ, c.irq > 7 ? 1 : 0);
    EXPECT_EQ(OLDVECT, before);
    EXPECT_FALSE(getvect(c.vector) == before);
    EXPECT_EQ(pc::pic_mask(c.mask_port == 0xA1 ? 1 : 0) & c.mask_bit, 0);
    const std::uint16_t base = pc::COM_BASES[c.port - 1];
    EXPECT_EQ(writes_to(base + 4).back().value & 0x0B, 0x0B);
    EXPECT_EQ(writes_to(base + 1).back().value, 0x01);
    EXPECT_EQ(writes_to(base + 2).back().value, 0xC1);

    // A byte from the caller now travels through the interrupt; the
    // handler acknowledges the slave controller first.
    pc::clear_port_log();
    line.send("K");
    settle();
    EXPECT_EQ(KZCOMMKEYPRESSED(), 1);
    EXPECT_EQ(KZCOMMGETCH(), 'K');
    std::vector<PortAccess> eois;
    for (const auto& a : pc::port_log()) {
      if (a.write && (a.port == 0x20 || a.port == 0xA0)) eois.push_back(a);
    }
    std::vector<PortAccess> expected;
    if (c.irq > 7) expected.push_back({true, 0xA0, 0x20});
    expected.push_back({true, 0x20, 0x20});
    EXPECT_EQ(eois, expected);
  }
}

TEST_F(RemoteCaller, OpenIgnoresBadPortNumbersAndASecondOpen) {
  pc::set_port_log(true);
  KZCOMMOPEN(0);
  KZCOMMOPEN(5);
  EXPECT_EQ(PORT_OPEN, 0);
  EXPECT_TRUE(pc::port_log().empty());
  KZCOMMOPEN(1);
  pc::clear_port_log();
  KZCOMMOPEN(1);
  EXPECT_TRUE(pc::port_log().empty());
}

TEST_F(RemoteCaller, SpeedProgramsTheDivisorLatchAndReachesTheLine) {
  KZCOMMOPEN(1);
  const struct {
    std::int32_t speed;
    std::uint8_t low, high;
  } cases[] = {{2400, 48, 0}, {57600, 2, 0}, {300, 0x80, 1}, {38400, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    pc::set_port_log(true);
    pc::clear_port_log();
    KZCOMMSETBAUDRATE(c.speed);
    const std::vector<PortAccess> expected = {{true, 0x3FB, 0x83}, {true, 0x3F8, c.low}, {true, 0x3F9, c.high},
                                              {true, 0x3FB, 0x03}};
    std::vector<PortAccess> writes;
    for (const auto& a : pc::port_log()) {
      if (a.write) writes.push_back(a);
    }
    EXPECT_EQ(writes, expected);
    ASSERT_FALSE(line.settings.empty());
    EXPECT_EQ(line.settings.back().bits_per_second, static_cast<std::uint32_t>(c.speed));
  }
}

TEST_F(RemoteCaller, DataFormatWritesLineControlOrNothing) {
  KZCOMMOPEN(1);
  pc::set_port_log(true);
  KZCOMMSETDATAFORMAT(7, 1, 1);
  EXPECT_EQ(writes_to(0x3FB).back().value, 0x1A);
  EXPECT_EQ(line.settings.back(), (pc::LineSettings{9600, 7, 'E', 1}));
  KZCOMMSETDATAFORMAT(8, 0, 2);
  EXPECT_EQ(writes_to(0x3FB).back().value, 0x07);
  EXPECT_EQ(line.settings.back().stop_bits, 2);
  pc::clear_port_log();
  KZCOMMSETDATAFORMAT(9, 0, 1);
  KZCOMMSETDATAFORMAT(8, 3, 1);
  KZCOMMSETDATAFORMAT(8, 0, 3);
  EXPECT_TRUE(pc::port_log().empty());
}

TEST_F(RemoteCaller, FifoThresholdsAndTheIdentificationBits) {
  KZCOMMOPEN(1);
  pc::set_port_log(true);
  const std::pair<int, std::uint8_t> cases[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1}, {2, 0x00}, {0, 0x00}};
  for (auto [threshold, fcr] : cases) {
    KZCOMMSETFIFO(threshold);
    EXPECT_EQ(writes_to(0x3FA).back().value, fcr) << threshold;
    EXPECT_EQ(inportb(0x3FA) & 0xC0, fcr ? 0xC0 : 0x00) << threshold;
  }
}

TEST_F(RemoteCaller, CloseRestoresTheVectorMasksTheLineAndLeavesDtrUp) {
  const far_address before = getvect(0x0C);
  KZCOMMOPEN(1);
  KZCOMMCLOSE();
  EXPECT_EQ(PORT_OPEN, 0);
  EXPECT_EQ(getvect(0x0C), before);
  EXPECT_EQ(pc::pic_mask(0) & 0x10, 0x10);
  EXPECT_EQ(inportb(0x3F9), 0x00);
  EXPECT_EQ(inportb(0x3FC), 0x01);  // DTR only: OUT2 and RTS off
  EXPECT_TRUE(line.dtr);
  EXPECT_EQ(line.dtr_changes, std::vector<bool>{true});
  // Masked and disabled: a caller's byte no longer reaches the ring.
  line.send("x");
  settle();
  EXPECT_EQ(KZCOMMGETCH8250(), -1);
}

TEST_F(RemoteCaller, RingHolds1023BytesInOrderAcrossTheWrapAndDropsTheRest) {
  TX_XON = 0;  // every byte value is data
  KZCOMMOPEN(1);
  EIBUFF = SIBUFF = 1000;  // the wrap falls in the middle
  std::string sent;
  for (int i = 0; i < 1100; ++i) sent.push_back(static_cast<char>(i * 7 % 256));
  line.send(sent);
  settle(20);
  EXPECT_EQ(read_all(), sent.substr(0, 1023));
  EXPECT_EQ(SIBUFF, EIBUFF);
  EXPECT_EQ(KZCOMMGETCH8250(), -1);
  EXPECT_EQ(SIBUFF, EIBUFF);
}

TEST_F(RemoteCaller, XonXoffAreFlowControlOnlyWhileTxXonIsOne) {
  KZCOMMOPEN(1);
  line.send("a\x13");
  settle();
  EXPECT_EQ(TX_XONOFF, 1);
  line.send("b\x11" "c\x13" "d");  // any byte releases a held transmission
  settle();
  EXPECT_EQ(TX_XONOFF, 0);
  EXPECT_EQ(read_all(), "abcd");

  TX_XON = 0;
  line.send("\x13\x11");
  settle();
  EXPECT_EQ(read_all(), "\x13\x11");
  EXPECT_EQ(TX_XONOFF, 0);
}

TEST_F(RemoteCaller, TransmitSendsTheByteAndRaisesDtrRtsOut2) {
  KZCOMMOPEN(1);
  outportb(0x3FC, 0x00);
  KZCOMMPUTCH('Q');
  EXPECT_EQ(line.received, "Q");
  EXPECT_EQ(inportb(0x3FC), 0x0B);
}

struct SteppingCaller : RemoteCaller {
  comm_test::SteppingClock clock;
  testing_support::FakeWaiter waiter{clock};
  void SetUp() override {
    fake.wiring.clock = &clock;
    fake.wiring.waiter = &waiter;
    wire();
    KZCOMMOPEN(1);
  }
};

TEST_F(SteppingCaller, WithoutCtsTheByteIsDroppedAfter2160Ticks) {
  line.cts = false;
  const std::uint64_t start = now_us();
  KZCOMMPUTCH8250('x');
  const double ticks = (now_us() - start) / 1e6 * 1193182.0 / 65536.0;
  EXPECT_EQ(line.received, "");
  EXPECT_NEAR(ticks, 2160, 2);
}

TEST_F(SteppingCaller, WithTxRtsOffOnlyTheTransmitterIsWaitedFor) {
  line.cts = false;
  TX_RTS = 0;
  const std::uint64_t start = now_us();
  KZCOMMPUTCH8250('x');  // into the empty holding register, where it waits for the line
  EXPECT_LT(now_us() - start, 100'000u);
  KZCOMMPUTCH8250('y');  // the register stays full: the budget runs out there
  EXPECT_NEAR((now_us() - start) / 1e6, 2160 / 18.2065, 0.2);
  line.cts = true;
  settle();
  EXPECT_EQ(line.received, "x");
}

TEST_F(SteppingCaller, XoffHoldsTheNextByteUntilXonOrCarrierLoss) {
  line.send("\x13");
  settle();
  const std::uint64_t start = now_us();
  line.send_at(start + 2'000'000, "\x11");
  KZCOMMPUTCH8250('y');
  ASSERT_EQ(line.received, "y");
  EXPECT_GE(line.received_at_us[0], start + 2'000'000);

  line.send("\x13");
  settle();
  const std::uint64_t held = now_us();
  line.drop_carrier_at(held + 1'000'000);
  KZCOMMPUTCH8250('z');
  EXPECT_EQ(line.received, "yz");
  EXPECT_GE(line.received_at_us[1], held + 1'000'000);
}

TEST_F(RemoteCaller, LocalSessionNeverTouchesThePort) {
  KZBAUDRATE = 0;
  line.send("zz");
  pc::set_port_log(true);
  EXPECT_EQ(KZCOMMISCARRIER(), 1);
  EXPECT_EQ(KZCOMMKEYPRESSED(), 0);
  EXPECT_EQ(KZCOMMGETCH(), 0);
  KZCOMMPUTCH('a');
  KZCOMMPUTS("bc");
  KZCOMMSETDTR(0);
  EXPECT_TRUE(line.received.empty());
  for (const auto& a : pc::port_log()) EXPECT_NE(a.port & 0xFFF8, 0x3F8) << a.port;
}

TEST_F(RemoteCaller, CarrierAndDtrFollowTheLine) {
  KZCOMMOPEN(1);
  EXPECT_EQ(KZCOMMISCARRIER(), 1);
  KZCOMMSETDTR(0);
  EXPECT_FALSE(line.dtr);
  KZCOMMSETDTR(1);
  EXPECT_TRUE(line.dtr);
  line.dcd = false;
  EXPECT_EQ(KZCOMMISCARRIER(), 0);
}

}  // namespace
