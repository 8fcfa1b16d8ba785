#include <string>

#include "tests/comm/comm_fixture.h"

using comm_test::RemoteCaller;

namespace {

const char ANSI_QUERY[] = "\x1b[6n\b \b\b \b\b \b\b \b";
const char RIP_QUERY[] = "\x1b[!\b \b\b \b\b \b";

// A terminal on the line that answers a query once its last byte arrived.
std::string g_answer;
std::uint64_t g_answer_after_us = 0;
void answer_query(pc::ScriptedLine& line, std::uint8_t) {
  auto ends_with = [&line](const std::string& query) {
    return line.received.size() >= query.size() &&
           line.received.compare(line.received.size() - query.size(), query.size(), query) == 0;
  };
  if (!g_answer.empty() && (ends_with(ANSI_QUERY) || ends_with(RIP_QUERY))) {
    line.send_at(pc::machine().wiring.clock->monotonic_us() + g_answer_after_us, g_answer);
  }
}

struct Terminal : RemoteCaller {
  void SetUp() override {
    line = pc::ScriptedLine{};
    g_answer.clear();
    wire();
    KZCOMMOPEN(1);
    line.on_byte = answer_query;
  }
  void answers(const std::string& text, double after_s) {
    g_answer = text;
    g_answer_after_us = static_cast<std::uint64_t>(after_s * 1e6);
  }
  double seconds_since(std::uint64_t start) { return (now_us() - start) / 1e6; }
};

TEST_F(Terminal, AnsiAnswerCountsAndIsSwallowedAfterOneQuietSecond) {
  line.send("stale");
  settle();
  answers("\x1b[1;1R", 0.5);
  const std::uint64_t start = now_us();
  EXPECT_EQ(KZDETECTANSI(), 1);
  EXPECT_EQ(line.received, ANSI_QUERY);
  EXPECT_EQ(KZCOMMKEYPRESSED(), 0);
  EXPECT_NEAR(seconds_since(start), 1.5, 0.1);
}

// An answer that never falls quiet, trickling or flooding, is swallowed for
// 10 s or 256 bytes at most; what comes after is the caller's input.
TEST_F(Terminal, AnAnswerThatNeverEndsIsSwallowedTenSecondsOr256BytesAtMost) {
  const struct {
    const char* name;
    double every_s;  // 0: all at once
    int bytes;
    double longest_s;
  } cases[] = {{"a byte every 0.9 s", 0.9, 40, 11.5}, {"a flood", 0, 1000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    answers("R", 0.2);
    const std::uint64_t start = now_us();
    for (int i = 0; i < c.bytes; ++i) {
      line.send_at(start + static_cast<std::uint64_t>((0.3 + c.every_s * i) * 1e6), "x");
    }
    EXPECT_EQ(KZDETECTRIPSCRIP(), 1);
    EXPECT_LT(seconds_since(start), c.longest_s);
    EXPECT_EQ(COMM_WAIT_CHAR(1), 'x') << "the rest is input";
  }
}

TEST_F(Terminal, ReplyLimitIsThreeSecondsFrom2400AndSixBelow) {
  const struct {
    std::int32_t speed;
    double answer_after;
    int expected;
    double waited;
  } cases[] = {{1200, 4.0, 1, 5.0}, {2400, 4.0, 0, 3.0}, {1200, 7.0, 0, 6.0}, {38400, 2.5, 1, 3.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed * 10 + c.answer_after);
    SetUp();
    KZBAUDRATE = c.speed;
    answers("\x1b[24;80R", c.answer_after);
    const std::uint64_t start = now_us();
    EXPECT_EQ(KZDETECTANSI(), c.expected);
    EXPECT_NEAR(seconds_since(start), c.waited, 0.1);
  }
}

TEST_F(Terminal, RipscripAnswerMustStartWithR) {
  answers("RIPSCRIP015400", 0.2);
  EXPECT_EQ(KZDETECTRIPSCRIP(), 1);
  EXPECT_EQ(KZRIPSCRIP, 1);
  EXPECT_EQ(line.received, RIP_QUERY);
  EXPECT_EQ(KZCOMMKEYPRESSED(), 0);

  SetUp();
  answers("\x1b[1;1R", 0.2);
  EXPECT_EQ(KZDETECTRIPSCRIP(), 0);
  EXPECT_EQ(KZRIPSCRIP, 0);
}

TEST_F(Terminal, SilentTerminalIsNotRipscrip) {
  KZRIPSCRIP = 1;
  const std::uint64_t start = now_us();
  EXPECT_EQ(KZDETECTRIPSCRIP(), 0);
  EXPECT_EQ(KZRIPSCRIP, 0);
  EXPECT_NEAR(seconds_since(start), 3.0, 0.1);
}

TEST_F(Terminal, CarrierLossDuringAQueryEndsTheProgramWithZero) {
  line.drop_carrier_at(now_us() + 1'000'000);
  EXPECT_EQ(testing_support::exit_status_of([] { KZDETECTANSI(); }), 0);
}

TEST_F(Terminal, LocalSessionAnswersAtOnceAndSendsNothing) {
  KZBAUDRATE = 0;
  KZRIPSCRIP = 1;
  const std::uint64_t start = now_us();
  EXPECT_EQ(KZDETECTANSI(), 1);
  EXPECT_EQ(KZDETECTRIPSCRIP(), 0);
  EXPECT_EQ(KZRIPSCRIP, 0);
  KZCOMMMODEMSTRING("ATZ^M~");
  KZHANGUP();
  EXPECT_EQ(line.received, "");
  EXPECT_EQ(now_us(), start);
}

std::vector<std::uint64_t> gaps_ms(const std::vector<std::uint64_t>& at_us, std::uint64_t start_us) {
  std::vector<std::uint64_t> gaps;
  for (std::uint64_t t : at_us) {
    gaps.push_back((t - start_us + 500) / 1000);
    start_us = t;
  }
  return gaps;
}

TEST_F(Terminal, ModemStringPausesAndCarets) {
  line.on_byte = nullptr;
  const std::uint64_t start = now_us();
  KZCOMMMODEMSTRING("A~^M^m^");
  EXPECT_EQ(line.received, std::string("A\r-"));
  // A at once, 50 after it, then 500 for the tilde before ^M.
  EXPECT_EQ(gaps_ms(line.received_at_us, start), (std::vector<std::uint64_t>{0, 550, 50}));
  EXPECT_EQ((now_us() - start + 500) / 1000, 700u);  // three bytes and the lone caret
}

TEST_F(Terminal, HangupWithAModemThatDropsCarrierOnDtr) {
  line.on_byte = nullptr;
  line.hang_up_on_dtr_low = true;
  const std::uint64_t start = now_us();
  KZHANGUP();
  EXPECT_EQ(line.dtr_changes, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(line.received, "");
  EXPECT_LT(seconds_since(start), 0.1);
}

TEST_F(Terminal, HangupFallsBackToTheModemCommandAfterTenSeconds) {
  line.on_byte = nullptr;
  const std::uint64_t start = now_us();
  KZHANGUP();
  EXPECT_EQ(line.received, "+++ATH0\r");
  EXPECT_EQ(line.dtr_changes, (std::vector<bool>{true, false, true}));
  // Ten seconds for carrier, 1.5 s of silence, then a byte every 50 ms with
  // 1.5 s more silence after the escape.
  // The carrier waits count 18.2 ticks a second, so they end within a tick.
  const std::vector<std::uint64_t> gaps = gaps_ms(line.received_at_us, start);
  ASSERT_EQ(gaps.size(), 8u);
  EXPECT_NEAR(static_cast<double>(gaps[0]), 11500, 70);
  EXPECT_EQ(std::vector<std::uint64_t>(gaps.begin() + 1, gaps.end()),
            (std::vector<std::uint64_t>{50, 50, 1550, 50, 50, 50, 50}));
  EXPECT_NEAR(seconds_since(start), 10 + 3.4 + 10, 0.15);
}

TEST_F(Terminal, WaitCharReturnsTheByteOrMinusOne) {
  line.send_at(now_us() + 500'000, "k");
  EXPECT_EQ(COMM_WAIT_CHAR(1), 'k');
  const std::uint64_t start = now_us();
  EXPECT_EQ(COMM_WAIT_CHAR(2), -1);
  EXPECT_NEAR(seconds_since(start), 2.0, 0.1);
}

}  // namespace
