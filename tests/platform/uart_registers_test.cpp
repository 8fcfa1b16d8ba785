// The 8250/16550 model on its own, driven through the port bus.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/devices.h"
#include "platform/fossil.h"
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

// A line that counts its losses and lends room for the door's bytes, as the
// socket line does: the port bus then serves the modem status, line status
// and modem control reads, and the holding register's writes, without a call.
class LendingLine : public pc::Line {
 public:
  LendingLine() {
    counts_losses = true;
    lend();
  }
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    ++looks;
    if (incoming.empty()) reads_to_skip = looks_skipped_when_quiet;
    const std::size_t n = std::min(size, incoming.size());
    std::copy_n(incoming.begin(), n, buffer);
    incoming.erase(0, n);
    return n;
  }
  std::size_t write(const std::uint8_t* data, std::size_t size) override {
    take();
    if (full) return 0;
    sent.append(reinterpret_cast<const char*>(data), size);
    lend();
    return size;
  }
  bool can_accept() override { return up; }  // a full line here only refuses the byte
  bool carrier() override { return up; }
  void set_dtr(bool on) override { dtr_changes.push_back(on); }
  // The caller leaves while the line sends, a call the UART does not make.
  void send_queued() override {
    take();
    if (hang_up_on_send) {
      up = false;
      ++losses;
    }
    lend();
  }

  // The door's bytes the line has, taken or still in the room it lent.
  std::string held() const {
    return sent + std::string(reinterpret_cast<const char*>(room_), static_cast<std::size_t>(lent_next - room_));
  }

  std::string incoming, sent;
  std::vector<bool> dtr_changes;
  int looks = 0;
  unsigned looks_skipped_when_quiet = 0;  // as a quiet socket line skips them
  bool up = true, full = false, hang_up_on_send = false;

 private:
  void take() {
    sent.append(reinterpret_cast<const char*>(room_), static_cast<std::size_t>(lent_next - room_));
    lent_next = lent_end = room_;
  }
  void lend() {
    lent_next = room_;
    lent_end = room_ + sizeof room_;
  }
  std::uint8_t room_[2];
};

// Each kind of change, then every register the bus may serve inline, read
// once through the inline path and once with the port log on (which always
// calls the register's routine): both must see the same, and the line the
// same bytes in the same order.
std::string published_trace(bool logged) {
  testing_support::FakeMachine fake;
  LendingLine line;
  pc::attach_com_port(1, &line);
  pc::set_port_log(logged);
  std::string trace;
  auto look = [&](const char* after) {
    trace += after;
    for (int reg : {4, 5, 6}) trace += " " + std::to_string(inportb(COM1 + reg));
    trace += " [" + line.sent + "]\n";
  };
  look("start");
  outportb(COM1 + 4, 0x0B);
  outportb(COM1 + 4, 0x0B);
  look("modem control written twice");
  for (char c : std::string("abcde")) outportb(COM1, static_cast<std::uint8_t>(c));
  look("five bytes, two lent at a time");
  line.full = true;
  outportb(COM1, 'f');
  look("a byte the line cannot take");
  line.full = false;
  look("the line takes it");
  line.incoming = "xy";
  pc::com_port(1)->poll();
  look("two bytes arrive");
  trace += std::to_string(inportb(COM1));
  look(" read");
  outportb(COM1 + 3, 0x83);
  outportb(COM1, 0x06);
  outportb(COM1 + 3, 0x03);
  look("divisor written");
  line.hang_up_on_send = true;
  line.send_queued();
  look("caller gone");
  look("again");
  line.send_queued();
  look("sent");
  trace += "DTR changes " + std::to_string(line.dtr_changes.size());
  pc::set_port_log(false);
  return trace;
}

TEST(UartPublishedRegisters, ReadAndWrittenInlineAsThroughTheirRoutines) {
  const std::string inline_path = published_trace(false);
  EXPECT_EQ(inline_path, published_trace(true));
  // The trace itself: the bytes in order, the held byte, the caller's loss.
  EXPECT_NE(inline_path.find("a byte the line cannot take 11 0 "), std::string::npos) << inline_path;
  EXPECT_NE(inline_path.find("sent 11 97 0 [abcdef]"), std::string::npos) << inline_path;
  EXPECT_NE(inline_path.find("caller gone 11 97 11 "), std::string::npos) << inline_path;
  EXPECT_NE(inline_path.find("DTR changes 1"), std::string::npos) << inline_path;
}

// The first line where two long traces part, with its number; empty when
// they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) {
      const auto end = [&](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
      return "line " + std::to_string(line) + ": " + end(a) + " | " + end(b);
    }
    if (a[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return "";
}

// What a polled driver does to send a byte, access by access.
void send_by_accesses(std::uint8_t byte) {
  outportb(COM1 + 4, inportb(COM1 + 4) | 0x0B);
  while (!(inportb(COM1 + 6) & 0x10)) {
  }
  while (!(inportb(COM1 + 5) & 0x20)) {
  }
  disable();
  outportb(COM1, byte);
  enable();
}

// Bytes sent in the ways a send can find the UART, each by uart_send_steady
// where it takes them and else by the accesses; with `steady` false by the
// accesses alone. After each byte: the entry countdown, the interrupts
// taken and the line's bytes, which must be the same both ways.
std::string steady_send_trace(bool steady) {
  testing_support::FakeMachine fake;
  LendingLine line;
  pc::attach_com_port(1, &line);
  pc::set_steady_sends_allowed(steady);
  g_interrupts = 0;
  g_taken.clear();
  setvect(0x0C, count_and_drain);
  std::string trace;
  auto send = [&](std::uint8_t byte) {
    if (!uart_send_steady(COM1, byte, 0x0B, true)) send_by_accesses(byte);
    trace += std::to_string(pc::bus::fast_entries_left.load()) + " " + std::to_string(g_interrupts) + " [" + g_taken +
             "] " + std::to_string(line.sent.size()) + "\n";
  };
  // Enough bytes for the countdown to run out at every point of a send.
  for (int i = 0; i < 3000; ++i) send(static_cast<std::uint8_t>('a' + i % 26));
  trace += "modem control cleared\n";
  outportb(COM1 + 4, 0x00);
  send('m');
  send('n');
  trace += "a key while the interrupt flag is clear\n";
  outportb(COM1 + 1, 0x01);
  outportb(0x21, inportb(0x21) & ~0x10);
  line.send_queued();  // room for the next bytes, which would take the short way
  disable();
  line.incoming = "k";
  pc::com_port(1)->poll();
  send('o');  // its enable() takes the interrupt
  send('p');
  trace += "port log on\n";
  pc::set_port_log(true);
  send('q');
  pc::set_port_log(false);
  line.send_queued();
  trace += line.sent;
  return trace;
}

TEST(UartSteadySends, LeaveEverythingAsTheAccessesDo) {
  const std::string by_accesses = steady_send_trace(false);
  EXPECT_EQ(first_difference(steady_send_trace(true), by_accesses), "");
  EXPECT_NE(by_accesses.find(" 1 [k] "), std::string::npos) << "the key came while a byte was sent";
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  sent += "mnopq";
  ASSERT_GT(by_accesses.size(), sent.size());
  EXPECT_EQ(by_accesses.substr(by_accesses.size() - sent.size()), sent);
}

// A FOSSIL call on COM1: the answer in AX.
unsigned call(int function, int al = 0) {
  REGS r{};
  r.h.ah = static_cast<std::uint8_t>(function);
  r.h.al = static_cast<std::uint8_t>(al);
  r.x.dx = 0;
  int86x(0x14, &r, &r, nullptr);  // the interrupt itself, never its short way
  return r.x.ax;
}

// The FOSSIL's status and send calls take a short way while nothing has
// arrived and the modem lines are up as last seen. Step by step, what the
// door gets back and the bytes the line has must be those of the full calls;
// a key is seen at the first look the line allows after it came: at once
// when the line was last found with something to read, after the looks it
// said to skip when it was found quiet, and at once when it is already in
// the UART.
TEST(FossilSteadyCalls, AnswerAndSendAsTheFullCalls) {
  testing_support::FakeMachine fake;
  LendingLine line;
  line.looks_skipped_when_quiet = 2;
  pc::attach_com_port(1, &line);
  pc::install_fossil();
  enum Do { status, send, key, arrives, arrives_while_quiet, arrives_in_uart, hang_up };
  const struct {
    Do what;
    const char* bytes = "";  // sent, or arriving
    unsigned ax = 0;         // AX after the call
    const char* line_has = "";
  } steps[] = {
      {status, "", 0x6088, ""},  // clear to send, transmitter empty, carrier
      {send, "a", 0x6088, "a"},
      {status, "", 0x6088, "a"},
      {send, "b", 0x6088, "ab"},
      {status, "", 0x6088, "ab"},
      {send, "c", 0x6088, "abc"},
      {arrives, "k"},
      {status, "", 0x6188, "abc"},  // data ready
      {status, "", 0x6188, "abc"},
      {status, "", 0x6188, "abc"},
      {key, "", 0x006B, "abc"},
      {arrives_while_quiet, "j"},
      {status, "", 0x6088, "abc"},
      {send, "d", 0x6088, "abcd"},
      {status, "", 0x6188, "abcd"},
      {key, "", 0x006A, "abcd"},
      {arrives_in_uart, "lm"},
      {status, "", 0x6188, "abcd"},
      {key, "", 0x006C, "abcd"},
      {key, "", 0x006D, "abcd"},
      {hang_up},
      {status, "", 0x4008, "abcd"},  // no carrier
      {send, "e", 0x4008, "abcde"},  // the byte goes, as a modem without a call drops it
  };
  call(0x04);
  int number = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++number));
    switch (step.what) {
      case status:
      case send:
      case key: {
        const int function = step.what == status ? 0x03 : step.what == send ? 0x01 : 0x02;
        // The steps build on each other: a key not seen would also leave the
        // next key call waiting.
        ASSERT_EQ(call(function, step.bytes[0]), step.ax);
        EXPECT_EQ(line.held(), step.line_has);
        break;
      }
      case arrives:
        line.incoming += step.bytes;
        break;
      case arrives_while_quiet:
        line.incoming += step.bytes;
        line.reads_to_skip = 2;
        break;
      case arrives_in_uart:
        line.incoming += step.bytes;
        line.reads_to_skip = 0;
        pc::com_port(1)->poll();
        line.reads_to_skip = 2;
        break;
      case hang_up:
        line.hang_up_on_send = true;
        line.send_queued();
        break;
    }
  }
}

int g_hooked_calls = 0;
void count_fossil_call() { ++g_hooked_calls; }

// The calls of the steady test above and a few more, each by
// fossil_call_steady where it takes them and else by the interrupt; with
// `short_way` false by the interrupt alone. What each answers, the looks at
// the line, its bytes and the entry countdown must be the same both ways.
std::string fossil_trace(bool short_way) {
  testing_support::FakeMachine fake;
  LendingLine line;
  line.looks_skipped_when_quiet = 2;
  pc::attach_com_port(1, &line);
  pc::install_fossil();
  g_hooked_calls = 0;
  std::string trace;
  auto note = [&](int function, int al = 0) {
    std::uint16_t ax = 0;
    if (!short_way || !fossil_call_steady(static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(al), 0, ax)) {
      ax = static_cast<std::uint16_t>(call(function, al));
    }
    char text[96];
    std::snprintf(text, sizeof text, "%02X %04X looks %d left %d hooked %d sent %zu\n", function, ax, line.looks,
                  pc::bus::fast_entries_left.load(), g_hooked_calls, line.sent.size());
    trace += text;
  };
  note(0x04);
  for (char c : std::string("abc")) {
    note(0x03);
    note(0x01, c);
  }
  line.incoming = "k";
  for (int i = 0; i < 3; ++i) note(0x03);
  note(0x02);
  // Through more calls than the entry countdown grants at once.
  for (int i = 0; i < 2000; ++i) note(i % 2 ? 0x01 : 0x03, 'e');
  // A program's own handler sees every call while it holds the vector.
  const far_address fossil = getvect(0x14);
  setvect(0x14, count_fossil_call);
  note(0x03);
  note(0x01, 'f');
  setvect(0x14, fossil);
  note(0x01, 'g');
  line.hang_up_on_send = true;
  line.send_queued();
  note(0x03);
  note(0x01, 'h');
  line.send_queued();
  return trace + line.sent;
}

TEST(FossilSteadyCalls, TheShortWayIsTheInterruptsCommonCase) {
  const std::string by_interrupt = fossil_trace(false);
  EXPECT_EQ(first_difference(fossil_trace(true), by_interrupt), "");
  EXPECT_NE(by_interrupt.find(" hooked 2 "), std::string::npos);
  EXPECT_EQ(by_interrupt.substr(by_interrupt.size() - 6), "eeeegh");
}

// While the caller's XOFF holds the port, a send takes the full way, which
// waits for the XON, even with the line as steady as the short way wants it.
TEST(FossilSteadyCalls, AHeldPortSendsOnlyAfterTheXon) {
  testing_support::FakeMachine fake;
  LendingLine line;
  pc::attach_com_port(1, &line);
  pc::install_fossil();
  call(0x04);
  call(0x0F, 0x01);  // XON/XOFF on what we send
  line.incoming = "\x13";
  call(0x03);
  line.incoming = "\x11";
  line.reads_to_skip = 2;
  call(0x01, 'x');
  EXPECT_EQ(line.incoming, "");  // the XON was read before the byte went
  line.send_queued();
  EXPECT_EQ(line.sent, "x");
}

// A loop that only reads status registers whose reads change nothing, and
// nothing else, waits for the machine's next turn: the platform sleeps in
// it as in an idle wait. Any other access in the loop, or a register whose
// read does something, keeps it a busy loop that sleeps nowhere.
TEST_F(Uart, OnlyAStatusReadRepeatedAloneIsAnIdlePoint) {
  const struct {
    const char* name;
    void (*pass)();
    bool idles;
  } loops[] = {
      {"modem status alone", [] { inportb(COM1 + 6); }, true},
      {"line and modem status", [] { inportb(COM1 + 5), inportb(COM1 + 6); }, true},
      {"a status read and a write", [] { inportb(COM1 + 5), outportb(COM1 + 7, 0x55); }, false},
      {"the receive buffer", [] { inportb(COM1); }, false},
      {"the CGA status, changing every read", [] { inportb(0x3DA); }, false},
  };
  outportb(COM1 + 4, 0x0B);
  for (const auto& loop : loops) {
    SCOPED_TRACE(loop.name);
    const unsigned long waits_before = fake.waiter.waits;
    for (int i = 0; i < 2000; ++i) loop.pass();
    if (loop.idles) {
      EXPECT_GT(fake.waiter.waits, waits_before);
    } else {
      EXPECT_EQ(fake.waiter.waits, waits_before);
    }
  }
}

}  // namespace
