// A COM port with nothing plugged in asks the wiring for a line when the
// program raises DTR, so a line named only at run time can still be used.
#include <gtest/gtest.h>

#include <vector>

#include "platform/devices.h"
#include "platform/line.h"
#include "platform/uart.h"
#include "tests/support/fake_machine.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;

struct UartPlugIn : ::testing::Test {
  testing_support::FakeMachine fake;
  pc::ScriptedLine line;
  std::vector<int> asked;
  pc::Line* offered = nullptr;

  void SetUp() override {
    fake.wiring.plug_in_line = [this](int number) {
      asked.push_back(number);
      return offered;
    };
    fake.reset();
    pc::attach_com_port(1, nullptr);
    pc::attach_com_port(2, nullptr);
  }
};

TEST_F(UartPlugIn, AskedWhenDtrRisesAndThenCarriesTheCall) {
  // Speed and format set while the port is still empty reach the line later.
  outportb(COM1 + 3, 0x80);
  outportb(COM1, 0x03);
  outportb(COM1 + 1, 0x00);
  outportb(COM1 + 3, 0x03);
  outportb(COM1 + 4, 0x02);  // RTS alone is not opening the port
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(inportb(COM1 + 6) & 0x80, 0);

  offered = &line;
  outportb(COM1 + 4, 0x0B);
  EXPECT_EQ(asked, std::vector<int>{1});
  EXPECT_EQ(pc::com_port(1)->line(), &line);
  ASSERT_EQ(line.settings.size(), 1u);
  EXPECT_EQ(line.settings[0].bits_per_second, 38400u);
  EXPECT_TRUE(line.dtr);
  EXPECT_EQ(inportb(COM1 + 6) & 0x80, 0x80);  // carrier

  line.send("k");
  for (int i = 0; i < 3; ++i) platform_idle();
  EXPECT_EQ(inportb(COM1 + 5) & 0x01, 0x01);
  EXPECT_EQ(inportb(COM1), 'k');
  outportb(COM1, 'x');
  EXPECT_EQ(line.received, "x");

  // Once plugged in the line stays; DTR going round again asks nothing.
  outportb(COM1 + 4, 0x0A);
  outportb(COM1 + 4, 0x0B);
  EXPECT_EQ(asked, std::vector<int>{1});
}

TEST_F(UartPlugIn, NoLineOfferedLeavesThePortEmptyAndAsksAgainNextTime) {
  outportb(0x2F8 + 4, 0x01);
  outportb(0x2F8 + 4, 0x00);
  outportb(0x2F8 + 4, 0x01);
  EXPECT_EQ(asked, (std::vector<int>{2, 2}));
  EXPECT_EQ(pc::com_port(2)->line(), nullptr);
  EXPECT_EQ(inportb(0x2F8 + 6) & 0x80, 0);
}

}  // namespace
