#include <string>

#include "tests/comm/comm_fixture.h"

using comm_test::RemoteCaller;

namespace {

struct FossilCaller : RemoteCaller {
  void SetUp() override {
    wire(2, -1, true);
    ASSERT_EQ(KZDETECTFOSSIL(), 1);
    KZCOMMOPEN(2);
  }
};

TEST_F(RemoteCaller, DetectFossilNeedsTheSignatureAtOffsetSix) {
  EXPECT_EQ(KZDETECTFOSSIL(), 0);
  EXPECT_EQ(KZFOSSIL, 0);
  wire(1, -1, true);
  EXPECT_EQ(KZDETECTFOSSIL(), 1);
  EXPECT_EQ(KZFOSSIL, 1);
  const far_address entry = getvect(0x14);
  EXPECT_EQ(peek(entry.segment, entry.offset + 6), 0x1954);
}

TEST_F(FossilCaller, SessionOverTheSameLine) {
  EXPECT_EQ(PORT_OPEN, 1);
  EXPECT_TRUE(line.dtr);
  KZCOMMPUTS("hello");
  EXPECT_EQ(line.received, "hello");
  EXPECT_EQ(KZCOMMKEYPRESSED(), 0);
  line.send("k\xff");
  EXPECT_EQ(KZCOMMKEYPRESSED(), 1);
  EXPECT_EQ(KZCOMMGETCH(), 'k');
  EXPECT_EQ(KZCOMMGETCH(), 0xFF);
  EXPECT_EQ(KZCOMMISCARRIER(), 1);
  KZCOMMSETDTR(0);
  EXPECT_FALSE(line.dtr);
  KZCOMMSETDTR(1);
  KZCOMMCLOSE();
  EXPECT_EQ(PORT_OPEN, 0);
  EXPECT_TRUE(line.dtr);  // deinitialising leaves DTR alone
  line.dcd = false;
  EXPECT_EQ(KZCOMMISCARRIER(), 0);
}

TEST_F(FossilCaller, SpeedTableAndIgnoredSettings) {
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {300, 300}, {1200, 1200}, {2400, 2400}, {4800, 4800}, {9600, 9600}, {19200, 19200}, {38400, 38400}};
  for (auto [speed, bps] : cases) {
    KZCOMMSETBAUDRATE(speed);
    EXPECT_EQ(line.settings.back(), (pc::LineSettings{bps, 8, 'N', 1})) << speed;
  }
  const std::size_t before = line.settings.size();
  KZCOMMSETBAUDRATE(600);
  KZCOMMSETBAUDRATE(57600);
  KZCOMMSETDATAFORMAT(7, 1, 2);
  EXPECT_EQ(line.settings.size(), before);
}

TEST_F(FossilCaller, XoffFromTheCallerIsFlowControlNotData) {
  line.send("a\x13");
  EXPECT_EQ(KZCOMMGETCH(), 'a');
  EXPECT_EQ(KZCOMMKEYPRESSED(), 0);
  const std::uint64_t start = now_us();
  line.send_at(start + 1'000'000, "\x11");
  KZCOMMPUTCH('b');
  ASSERT_EQ(line.received, "b");
  EXPECT_GE(line.received_at_us[0], start + 1'000'000);
}

TEST_F(FossilCaller, ReceiveWaitsForAByteAndReportsCarrierLoss) {
  line.send_at(now_us() + 300'000, "z");
  EXPECT_EQ(KZCOMMGETCH(), 'z');
  line.drop_carrier_at(now_us() + 300'000);
  EXPECT_EQ(KZCOMMGETCH(), 0);  // the driver's error bit
}

}  // namespace
