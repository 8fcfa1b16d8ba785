// The caller's character set: the translation tables both ways, and the
// filter on a scripted line with the connect-time probe, its answers, the
// door's bytes held back until it is decided, and a RIPscrip caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "host/filters/charset_filter.h"
#include "host/lines/lines.h"
#include "tests/support/fake_machine.h"

namespace {

using host::Charset;
using host::CharsetFilter;

std::string to_utf8(const std::vector<std::string>& pieces) {
  std::string out;
  int state = 0;
  for (const std::string& p : pieces) {
    host::cp437_text_to_utf8(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), out, state);
  }
  return out;
}

std::string to_cp437(const std::vector<std::string>& pieces) {
  host::Utf8ToCp437 decoder;
  std::string out;
  for (const std::string& p : pieces) decoder.decode(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), out);
  decoder.release(out);
  return out;
}

struct Translation {
  const char* name;
  std::vector<std::string> in;
  std::string out;
};

TEST(CharsetTables, DoorToCaller) {
  std::string controls;
  for (int b = 0; b < 0x20; ++b) controls += static_cast<char>(b);
  const Translation cases[] = {
      {"control bytes pass", {controls}, controls},
      {"ascii passes", {"Sorry... Jane"}, "Sorry... Jane"},
      {"box drawing and shades", {"\xC9\xCD\xBB\xB0\xB1\xB2\xDB"}, "╔═╗░▒▓█"},
      {"accents", {"J\x81rgen \x82t\x82"}, "Jürgen été"},
      {"0x7F is the house", {"\x7F"}, "⌂"},
      {"0xFF is a no-break space", {"\xFF"}, "\u00A0"},
      {"colour sequence unchanged", {"\x1b[0;5;1;32;40mA\xCD"}, "\x1b[0;5;1;32;40mA═"},
      {"sequence split over writes", {"\x1b", "[1;", "31m\xCD"}, "\x1b[1;31m═"},
      {"two-byte escape", {"\x1b" "7\xCD"}, "\x1b" "7═"},
      {"a glyph ends an unfinished sequence", {"\x1b[\xCD"}, "\x1b[═"},
  };
  for (const Translation& c : cases) EXPECT_EQ(to_utf8(c.in), c.out) << c.name;
}

TEST(CharsetTables, CallerToDoor) {
  std::string controls;
  for (int b = 0; b < 0x20; ++b) controls += static_cast<char>(b);
  const Translation cases[] = {
      {"control bytes and ascii pass", {controls + "abc\x7f"}, controls + "abc\x7f"},
      {"accents and box drawing", {"é═░ü"}, "\x82\xCD\xB0\x81"},
      {"split character", {"\xE2\x95", "\x90"}, "\xCD"},
      {"no cp437 form", {"€ 😀"}, "? ?"},
      {"lone continuation byte", {"\x82" "a"}, "\x82" "a"},
      {"lead byte without its continuation", {"\xC3(x"}, "\xC3(x"},
      {"unfinished at the end", {"a\xE2\x95"}, "a\xE2\x95"},
      {"overlong forms", {"\xC0\xAF\xE0\x80\xAF"}, "\xC0\xAF\xE0\x80\xAF"},
      {"surrogate half", {"\xED\xA0\x80"}, "\xED\xA0\x80"},
      {"beyond unicode", {"\xF4\x90\x80\x80"}, "\xF4\x90\x80\x80"},
  };
  for (const Translation& c : cases) EXPECT_EQ(to_cp437(c.in), c.out) << c.name;
}

TEST(CharsetTables, EveryGlyphComesBack) {
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string glyph(1, static_cast<char>(b));
    EXPECT_EQ(to_cp437({to_utf8({glyph})}), glyph) << b;
  }
}

std::uint64_t fake_ms = 0;
std::uint64_t fake_clock() { return fake_ms; }

const std::string PROBE = "\x1b" "7\x1b[s\r\xC3\xA9\x1b[6n";
const std::string ERASE = "\r  \x1b[u\x1b" "8";

struct Filter : ::testing::Test {
  testing_support::FakeMachine machine;
  pc::ScriptedLine* line = nullptr;
  std::unique_ptr<CharsetFilter> filter;

  void make(Charset charset) {
    auto scripted = std::make_unique<pc::ScriptedLine>();
    line = scripted.get();
    filter = std::make_unique<CharsetFilter>(std::move(scripted), charset, fake_clock);
    fake_ms = 1000;
  }
  void door_writes(const std::string& s) {
    ASSERT_EQ(filter->write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), s.size());
  }
  std::string door_reads() {
    std::string got;
    std::uint8_t buffer[64];
    for (std::size_t n; (n = filter->read(buffer, sizeof buffer)) > 0;) got.append(reinterpret_cast<char*>(buffer), n);
    return got;
  }
};

TEST_F(Filter, ProbeDecidesBeforeTheDoorsFirstByte) {
  const struct {
    const char* name;
    std::string answer;  // empty: none within the second
    std::string door_gets;
    std::string caller_gets;
  } cases[] = {
      {"utf8 terminal", "\x1b[1;2R", "k", "═k"},
      {"cp437 terminal", "\x1b[24;3R", "k", "\xCDk"},
      {"answer between typed keys", "a\x1b[7;2Rb", "abk", "═k"},
      {"no answer", "", "k", "\xCDk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(Charset::Auto);
    line->dtr = true;
    filter->poll();
    EXPECT_EQ(line->received, PROBE);
    door_writes("\xCD");
    EXPECT_EQ(line->received, PROBE) << "the door's byte went out before the answer";
    if (!c.answer.empty()) {
      line->send(c.answer);
    } else {
      fake_ms += CharsetFilter::PROBE_WAIT_MS - 1;
      filter->poll();
      EXPECT_EQ(filter->caller_charset(), Charset::Auto);
      fake_ms += 1;
    }
    line->send("k");
    EXPECT_EQ(door_reads(), c.door_gets);
    door_writes("k");
    EXPECT_EQ(line->received, PROBE + ERASE + c.caller_gets);
  }
}

TEST_F(Filter, LateAnswerIsTakenOutAndStillBelieved) {
  make(Charset::Auto);
  filter->poll();
  fake_ms += CharsetFilter::PROBE_WAIT_MS;
  filter->poll();
  ASSERT_EQ(filter->caller_charset(), Charset::Cp437);
  // An Escape key meanwhile is the caller's, a moment later.
  line->send("\x1b");
  EXPECT_EQ(door_reads(), "");
  fake_ms += 50;
  EXPECT_EQ(door_reads(), "\x1b");
  line->send("a\x1b[3;");
  EXPECT_EQ(door_reads(), "a");
  line->send("2Rb");
  EXPECT_EQ(door_reads(), "b");
  EXPECT_EQ(filter->caller_charset(), Charset::Utf8);
}

TEST_F(Filter, AfterTheDoorsOwnCursorQueryTheAnswerIsTheDoors) {
  make(Charset::Auto);
  filter->poll();
  fake_ms += CharsetFilter::PROBE_WAIT_MS;
  door_writes("\x1b[6n");
  line->send("\x1b[1;2R");
  EXPECT_EQ(door_reads(), "\x1b[1;2R");
  EXPECT_EQ(filter->caller_charset(), Charset::Cp437);
  // And a while after the probe, a report is the caller's business too.
  make(Charset::Auto);
  filter->poll();
  fake_ms += CharsetFilter::PROBE_WAIT_MS;
  filter->poll();
  fake_ms += 4000;
  line->send("\x1b[1;2R");
  EXPECT_EQ(door_reads(), "\x1b[1;2R");
}

// Four digits are the most a report has: longer numbers (which would not
// fit an int) make it the caller's typing, in time or late.
TEST_F(Filter, AReportWithMoreThanFourDigitsIsTypedKeys) {
  const std::string overlong = "\x1b[1;4294967298R";
  make(Charset::Auto);
  filter->poll();
  line->send(overlong);
  fake_ms += CharsetFilter::PROBE_WAIT_MS;
  EXPECT_EQ(door_reads(), overlong);
  EXPECT_EQ(filter->caller_charset(), Charset::Cp437);
  line->send("\x1b[12345;2R");
  EXPECT_EQ(door_reads(), "\x1b[12345;2R");
  EXPECT_EQ(filter->caller_charset(), Charset::Cp437);
  line->send("\x1b[9999;2R");
  EXPECT_EQ(door_reads(), "");
  EXPECT_EQ(filter->caller_charset(), Charset::Utf8) << "four digits are a late answer";
}

TEST_F(Filter, DoorIsHeldOffWhileTheProbeWaits) {
  make(Charset::Auto);
  filter->poll();
  const std::string block(CharsetFilter::HELD_OUTPUT_LIMIT, 'x');
  EXPECT_EQ(filter->write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()), block.size());
  EXPECT_FALSE(filter->can_accept());
  const std::uint8_t more = 'y';
  EXPECT_EQ(filter->write(&more, 1), 0u);
  fake_ms += CharsetFilter::PROBE_WAIT_MS;
  EXPECT_TRUE(filter->can_accept());
  EXPECT_EQ(line->received, PROBE + ERASE + block);
}

TEST_F(Filter, CallerOnUtf8TypesCp437) {
  make(Charset::Utf8);
  line->send("é\xE2\x95");
  EXPECT_EQ(door_reads(), "\x82");
  line->send("\x90");
  EXPECT_EQ(door_reads(), "\xCD");
  // The first byte of a character that never finishes is not kept for ever.
  line->send("\xC3");
  EXPECT_EQ(door_reads(), "");
  fake_ms += 50;
  EXPECT_EQ(door_reads(), "\xC3");
}

TEST_F(Filter, RipscripCallerGetsTheBytesAsTheyAre) {
  make(Charset::Utf8);
  door_writes("\x1b[!");
  line->send("RIPSCRIP015400");
  EXPECT_EQ(door_reads(), "RIPSCRIP015400");
  door_writes("!|c0F\xCD");
  EXPECT_EQ(line->received, "\x1b[!!|c0F\xCD");

  // The same letters typed without the query change nothing.
  make(Charset::Utf8);
  line->send("RIPSCRIP");
  door_reads();
  door_writes("\xCD");
  EXPECT_EQ(line->received, "═");
}

}  // namespace

namespace {

// The wiring's default is DOORKIT_CHARSET (a name that is none of the sets
// is a start-up error of the wiring's: WiringErrors).
TEST(CharsetWiring, OptionOrTheWiringsDefaultStacksTheFilter) {
  int pair[2];
  ASSERT_EQ(pipe(pair), 0);
  const std::string fd = "fd:" + std::to_string(pair[1]);
  const struct {
    Charset fallback;
    std::string wiring;
    int expected;  // -1 refused, 0 no filter, else 1 + the set
  } cases[] = {
      {Charset::Cp437, fd, 0},
      {Charset::Cp437, fd + ",charset=utf8", 1 + static_cast<int>(Charset::Utf8)},
      {Charset::Cp437, fd + ",raw,charset=auto", 1 + static_cast<int>(Charset::Auto)},
      {Charset::Auto, fd, 1 + static_cast<int>(Charset::Auto)},
      {Charset::Utf8, fd + ",charset=cp437", 0},
      {Charset::Cp437, fd + ",charset=latin1", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wiring + " " + std::to_string(static_cast<int>(c.fallback)));
    std::string error;
    host::LineDefaults defaults;
    defaults.charset = c.fallback;
    auto line = host::open_line(c.wiring, error, defaults);
    if (c.expected < 0) {
      EXPECT_FALSE(line);
      EXPECT_NE(error.find("cp437, utf8 or auto"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(line) << error;
    auto* filter = dynamic_cast<CharsetFilter*>(line.get());
    EXPECT_EQ(filter ? 1 + static_cast<int>(filter->caller_charset()) : 0, c.expected);
  }
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
