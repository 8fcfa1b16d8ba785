// The 8250/16550 model on its own, driven through the port bus.
#include <gtest/gtest.h>

#include "platform/devices.h"
#include "platform/line.h"
#include "platform/uart.h"
#include "tests/support/fake_machine.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;
int g_interrupts = 0;
std::string g_taken;

// A minimal receive handler: takes what the UART holds, acknowledges.
void count_and_drain() {
  ++g_interrupts;
  while (inportb(COM1 + 5) & 0x01) g_taken.push_back(static_cast<char>(inportb(COM1)));
  outportb(0x20, 0x20);
}

struct Uart : ::testing::Test {
  testing_support::FakeMachine fake;
  pc::ScriptedLine line;
  void SetUp() override {
    g_interrupts = 0;
    g_taken.clear();
    pc::attach_com_port(1, &line);
    setvect(0x0C, count_and_drain);
  }
  void settle() {
    for (int i = 0; i < 3; ++i) platform_idle();
  }
};

TEST_F(Uart, InterruptNeedsIerOut2AndTheControllerMask) {
  outportb(0x21, inportb(0x21) & ~0x10);
  line.send("a");
  settle();
  EXPECT_EQ(g_interrupts, 0);  // IER 0
  outportb(COM1 + 1, 0x01);
  settle();
  EXPECT_EQ(g_interrupts, 0);  // OUT2 off
  outportb(0x21, inportb(0x21) | 0x10);
  outportb(COM1 + 4, 0x08);
  line.send("bc");
  settle();
  EXPECT_EQ(g_interrupts, 0);  // masked: the bytes wait in the UART and behind it
  outportb(0x21, inportb(0x21) & ~0x10);
  settle();
  EXPECT_GE(g_interrupts, 1);
  EXPECT_EQ(g_taken, "abc");
}

TEST_F(Uart, IdentificationReportsDataTimeoutAndTransmitterEmpty) {
  EXPECT_EQ(inportb(COM1 + 2), 0x01);
  outportb(COM1 + 2, 0xC1);
  EXPECT_EQ(inportb(COM1 + 2), 0xC1);
  outportb(COM1 + 1, 0x01);
  line.send("xyz");
  settle();
  EXPECT_EQ(inportb(COM1 + 2), 0xCC);  // below the trigger of 14: character timeout
  outportb(COM1 + 2, 0x01);            // trigger level 1
  EXPECT_EQ(inportb(COM1 + 2), 0xC4);
  outportb(COM1 + 2, 0x00);
  EXPECT_EQ(inportb(COM1 + 2), 0x04);
  for (int i = 0; i < 3; ++i) inportb(COM1);
  EXPECT_EQ(inportb(COM1 + 2), 0x01);
  outportb(COM1 + 1, 0x03);
  EXPECT_EQ(inportb(COM1 + 2), 0x02);
  EXPECT_EQ(inportb(COM1 + 2), 0x01);  // read once, acknowledged
}

TEST_F(Uart, WithoutFifoOneByteIsHeldAndTheRestWaitsOnTheLine) {
  line.send("12345");
  settle();
  std::string got;
  while (inportb(COM1 + 5) & 0x01) got.push_back(static_cast<char>(inportb(COM1)));
  EXPECT_EQ(got, "12345");  // each read makes room for the next byte
  EXPECT_EQ(inportb(COM1 + 5) & 0x01, 0);
}

TEST_F(Uart, TransmitterFollowsTheLine) {
  EXPECT_EQ(inportb(COM1 + 5) & 0x60, 0x60);
  line.cts = false;
  outportb(COM1, 'A');
  EXPECT_EQ(inportb(COM1 + 5) & 0x20, 0);
  EXPECT_EQ(inportb(COM1 + 6) & 0x10, 0);
  line.cts = true;
  EXPECT_EQ(inportb(COM1 + 5) & 0x20, 0x20);
  EXPECT_EQ(line.received, "A");
}

TEST_F(Uart, ModemLinesBothWays) {
  EXPECT_EQ(inportb(COM1 + 6) & 0xB0, 0xB0);  // CTS, DSR, DCD
  line.dcd = false;
  EXPECT_EQ(inportb(COM1 + 6), 0x10 | 0x08 | 0x02);  // CTS, and the delta bits of DCD and DSR
  EXPECT_EQ(inportb(COM1 + 6), 0x10);
  outportb(COM1 + 4, 0x03);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  outportb(COM1 + 4, 0x02);
  EXPECT_FALSE(line.dtr);
}

TEST_F(Uart, DivisorLatchAndLineControlConfigureTheLine) {
  outportb(COM1 + 3, 0x80);
  outportb(COM1, 0x0C);
  outportb(COM1 + 1, 0x00);
  EXPECT_EQ(inportb(COM1), 0x0C);
  outportb(COM1 + 3, 0x1A);
  EXPECT_EQ(line.settings.back(), (pc::LineSettings{9600, 7, 'E', 1}));
  EXPECT_EQ(inportb(COM1 + 1), 0x00);  // IER again, not the latch
}

TEST(LineSettings, FromDivisorAndLineControl) {
  const struct {
    std::uint16_t divisor;
    std::uint8_t lcr;
    pc::LineSettings expected;
  } cases[] = {{3, 0x03, {38400, 8, 'N', 1}}, {384, 0x07, {300, 8, 'N', 2}}, {1, 0x0A, {115200, 7, 'O', 1}},
               {12, 0x1A, {9600, 7, 'E', 1}}, {12, 0x2B, {9600, 8, 'M', 1}}, {12, 0x38, {9600, 5, 'S', 1}},
               {0, 0x03, {0, 8, 'N', 1}}};
  for (const auto& c : cases) EXPECT_EQ(pc::settings_from_registers(c.divisor, c.lcr), c.expected) << int(c.lcr);
}

}  // namespace
