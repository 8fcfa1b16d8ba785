// Waiting for input with the fake clock: which source wins, the sysop's hot
// keys, the inactivity and time limits, line input and time accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"
#include "platform/devices.h"
#include "tests/support/fake_machine.h"

namespace {

using testing_support::exit_status_of;
using testing_support::FakeMachine;

constexpr std::uint16_t HOME = 0x4700, F6 = 0x4000, F7 = 0x4100, F9 = 0x4300, F10 = 0x4400, ALT_D = 0x2000,
                        UP = 0x4800, DOWN = 0x5000, LEFT = 0x4B00, RIGHT = 0x4D00, F1 = 0x3B00;

std::string screen_text(int row, int column, int length) {
  const auto* cells = static_cast<const char*>(MK_FP(UIDISPLAYSEG, 0));
  std::string text;
  for (int i = 0; i < length; ++i) text += cells[((row - 1) * 80 + column - 1 + i) * 2];
  return text;
}

// Records what the door shows and when, holds a queue of local-side input,
// and can swallow one key as a RIPscrip field's hot key would.
class FakeEmulator : public EMULATORCLASS {
 public:
  explicit FakeEmulator(testing_support::FakeClock& clock) : clock_(clock) {}
  void PUTC(std::uint8_t c) override {
    if (bytes.empty()) first_byte_us = clock_.now_us;
    bytes += static_cast<char>(c);
  }
  void MOUSEON() override { ++mouse_ons; }
  void MOUSEOFF() override { ++mouse_offs; }
  std::int16_t MBHIT() override { return queue.empty() ? 0 : 1; }
  std::int16_t GETMB() override {
    const std::uint8_t c = queue.front();
    queue.pop_front();
    return c;
  }
  std::int16_t CHECKFORKEYBOARDHIT(std::int16_t key) override {
    if (key != swallowed_key) return key;
    for (char c : swallowed_key_text) queue.push_back(static_cast<std::uint8_t>(c));
    return -1;
  }
  void CHECKFORMOUSEHIT() override {
    if (scheduled_key != 0 && clock_.now_us >= scheduled_key_us) {
      pc::bios_keyboard_push(scheduled_key);
      scheduled_key = 0;
    }
    // Every poll cycle: note each new value the status line shows for Time On.
    const std::string shown = screen_text(24, 77, 3);
    if (time_on_shown.empty() || time_on_shown.back().second != shown) {
      time_on_shown.emplace_back(clock_.now_us, shown);
    }
  }

  std::string bytes;
  std::uint64_t first_byte_us = 0;
  int mouse_ons = 0, mouse_offs = 0;
  std::deque<std::uint8_t> queue;
  int swallowed_key = -2;
  std::string swallowed_key_text;
  std::vector<std::pair<std::uint64_t, std::string>> time_on_shown;
  // A local key that arrives while the door waits.
  std::uint16_t scheduled_key = 0;
  std::uint64_t scheduled_key_us = 0;

 private:
  testing_support::FakeClock& clock_;
};

class Input : public ::testing::Test {
 protected:
  Input() { start_session(); }
  ~Input() override { TERMINAL = nullptr; }

  // Logon now, as KZINITIALIZE records it.
  void start_session() {
    UIINITIALIZE();
    TERMINAL = &emulator;
    RECORD_LOGON_TIME();
    start_us = machine.clock.now_us;
  }
  // Time of day at this moment of the fake clock.
  void set_time_of_day(int hour, int minute, int second) {
    machine.clock.midnight_offset_s =
        static_cast<std::uint32_t>((hour * 3600 + minute * 60 + second - machine.clock.now_us / 1'000'000 + 86400) %
                                   86400);
  }
  double seconds_until_first_output() const { return static_cast<double>(emulator.first_byte_us - start_us) / 1e6; }

  FakeMachine machine;
  FakeEmulator emulator{machine.clock};
  std::uint64_t start_us = 0;
};

TEST_F(Input, LocalKeyComesBeforeTheEmulatorQueue) {
  emulator.queue = {'q'};
  machine.type_text("a");
  EXPECT_EQ(KZGETCH(), 'a');
  EXPECT_EQ(KZGETCH(), 'q');
  EXPECT_EQ(emulator.mouse_ons, 2);
  EXPECT_EQ(emulator.mouse_offs, 2);
}

TEST_F(Input, KeysWithoutACharacterAreScanCodesAbove255) {
  machine.type_keys({UP, 0x011B});
  EXPECT_EQ(KZGETCH(), 328);
  EXPECT_EQ(KZGETCH(), 27);
}

TEST_F(Input, AKeyTheEmulatorConsumesIsReplacedByWhatItQueued) {
  emulator.swallowed_key = 'z';
  emulator.swallowed_key_text = "GO";
  machine.type_text("z");
  EXPECT_EQ(KZGETCH(), 'G');
  EXPECT_EQ(KZGETCH(), 'O');
  EXPECT_EQ(emulator.mouse_offs, 2);
}

bool door_shell_ran = false;

TEST_F(Input, HotKeysArePerformedAndNeverReachTheDoor) {
  KZDROPTODOS = [] { door_shell_ran = true; };
  for (std::uint16_t key : {HOME, F6, F7, ALT_D}) {
    machine.type_keys({key});
    machine.type_text("x");
    EXPECT_EQ(KZGETCH(), 'x') << std::hex << key;
  }
  EXPECT_TRUE(door_shell_ran);
  EXPECT_EQ(KZMINUTESLEFT, 60);
  EXPECT_EQ(HELP, 1);
  // F10 opens chat (Escape leaves it); while chat is active it does nothing.
  machine.type_keys({F10, 0x011B});
  machine.type_text("x");
  EXPECT_EQ(KZGETCH(), 'x');
  EXPECT_EQ(CHAT, 0);
  CHAT = 1;
  machine.type_keys({F10});
  machine.type_text("y");
  EXPECT_EQ(KZGETCH(), 'y');
  machine.type_keys({F1});
  EXPECT_EQ(KZGETCH(), 315);
}

TEST_F(Input, HomeTogglesTheHelpPanelAtOnce) {
  machine.type_keys({HOME});
  EXPECT_EQ(HANDLE_SYSOP_KEY(), 0);
  EXPECT_EQ(HELP, 1);
  EXPECT_EQ(screen_text(24, 2, 19), "[F6] Take 5 Minutes");
  machine.type_keys({HOME});
  EXPECT_EQ(HANDLE_SYSOP_KEY(), 0);
  EXPECT_EQ(HELP, 0);
  EXPECT_EQ(screen_text(25, 33, 15), "[HOME] For Help");
}

TEST_F(Input, TakingAndGivingTimeRedrawsTimeLeft) {
  KZMINUTESLEFT = 10;
  machine.type_keys({F7});
  EXPECT_EQ(HANDLE_SYSOP_KEY(), 0);
  EXPECT_EQ(KZMINUTESLEFT, 15);
  EXPECT_EQ(screen_text(25, 66, 14), "Time Left:  15");
  machine.type_keys({F6, F6});
  HANDLE_SYSOP_KEY();
  HANDLE_SYSOP_KEY();
  EXPECT_EQ(KZMINUTESLEFT, 5);
  EXPECT_EQ(screen_text(25, 66, 14), "Time Left:   5");
}

TEST_F(Input, F9EndsTheSessionSilently) {
  machine.type_keys({F9});
  EXPECT_EQ(exit_status_of([] { KZGETCH(); }), 0);
  EXPECT_EQ(emulator.bytes, "");
}

TEST_F(Input, F6DrivingTimeLeftToZeroEndsTheSessionAtTheNextPoll) {
  KZMINUTESLEFT = 10;
  machine.type_keys({F6, F6});
  EXPECT_EQ(exit_status_of([] { KZGETCH(); }), 0);
  EXPECT_EQ(emulator.bytes, "\x1b[0;1;33;40m\r\nSorry, your time has expired!\r\n");
  EXPECT_LT(seconds_until_first_output(), 1.0);
}

TEST_F(Input, TimeLimitEndsTheWaitWhenTheMinutesAreUsed) {
  KZMINUTESLEFT = 2;
  EXPECT_EQ(exit_status_of([] { KZGETCH(); }), 0);
  EXPECT_EQ(emulator.bytes, "\x1b[0;1;33;40m\r\nSorry, your time has expired!\r\n");
  EXPECT_GE(seconds_until_first_output(), 120.0);
  EXPECT_LT(seconds_until_first_output(), 121.0);
}

// A board's deadline (BBSDEV.DRP) is a moment: the time left counts down to
// it in whole minutes still to come, and the session ends on it, also
// across midnight and whatever the local time says.
TEST_F(Input, TimeLeftCountsDownToTheDeadline) {
  const std::int64_t now = machine.clock.utc_seconds();
  KZLOGOFFTIME = now + 90;
  KZMINUTESLEFT = 2;
  const struct {
    std::uint64_t after_ms;
    int left;
  } steps[] = {{0, 2}, {29'999, 2}, {1, 1}, {59'999, 1}, {1, 0}};
  for (const auto& [after_ms, left] : steps) {
    machine.clock.advance_ms(after_ms);
    EXPECT_EQ(KZTIMELEFT(), left) << KZLOGOFFTIME - machine.clock.utc_seconds() << " s before the deadline";
  }

  // F6 and F7 move the deadline; the status line shows what is left of it.
  KZLOGOFFTIME = machine.clock.utc_seconds() + 10 * 60;
  machine.type_keys({F7});
  HANDLE_SYSOP_KEY();
  EXPECT_EQ(KZLOGOFFTIME, machine.clock.utc_seconds() + 15 * 60);
  EXPECT_EQ(screen_text(25, 66, 14), "Time Left:  15");
  machine.type_keys({F6, F6, F6});
  for (int i = 0; i < 3; ++i) HANDLE_SYSOP_KEY();
  EXPECT_EQ(KZTIMELEFT(), 0);

  KZLOGOFFTIME = KZNOLOGOFFTIME;
  machine.type_keys({F6});
  HANDLE_SYSOP_KEY();
  EXPECT_EQ(KZTIMELEFT(), 9999);
  EXPECT_EQ(screen_text(25, 66, 15), "Time Left: 9999");
}

TEST_F(Input, ADeadlineEndsTheWaitOnItsSecondAcrossMidnight) {
  set_time_of_day(23, 59, 30);
  start_session();
  KZLOGOFFTIME = machine.clock.utc_seconds() + 95;
  KZMINUTESLEFT = 2;
  EXPECT_EQ(exit_status_of([] { KZGETCH(); }), 0);
  EXPECT_EQ(emulator.bytes, "\x1b[0;1;33;40m\r\nSorry, your time has expired!\r\n");
  EXPECT_GE(seconds_until_first_output(), 95.0);
  EXPECT_LT(seconds_until_first_output(), 95.1);
}

TEST_F(Input, InactivityEndsTheSessionAfterThreePeriodsOfMoreThanAMinute) {
  std::uint64_t end_us = 0;
  EXPECT_EQ(exit_status_of([&] {
              KZGETCH();
              end_us = 1;
            }),
            0);
  EXPECT_EQ(end_us, 0u);
  EXPECT_EQ(emulator.bytes, "\x1b[0;1;33;40m\r\nKeyboard input time has expired!\r\n");
  EXPECT_GE(seconds_until_first_output(), 183.0);
  EXPECT_LT(seconds_until_first_output(), 184.0);
  // The pause after the message.
  EXPECT_GE(machine.clock.now_us - emulator.first_byte_us, 1'000'000u);
  // The status line was redrawn at each mark: Time On showed 0, then 1 and 2.
  std::vector<std::string> shown;
  for (const auto& [us, text] : emulator.time_on_shown) shown.push_back(text);
  EXPECT_EQ(shown, (std::vector<std::string>{"  0", "  1", "  2"}));
  ASSERT_EQ(emulator.time_on_shown.size(), 3u);
  EXPECT_NEAR(static_cast<double>(emulator.time_on_shown[1].first - start_us) / 1e6, 61.0, 0.1);
  EXPECT_NEAR(static_cast<double>(emulator.time_on_shown[2].first - start_us) / 1e6, 122.0, 0.1);
}

TEST_F(Input, InactivityCountsAcrossMidnight) {
  set_time_of_day(23, 59, 0);
  start_session();
  EXPECT_EQ(exit_status_of([] { KZGETCH(); }), 0);
  EXPECT_EQ(emulator.bytes, "\x1b[0;1;33;40m\r\nKeyboard input time has expired!\r\n");
  EXPECT_GE(seconds_until_first_output(), 183.0);
  EXPECT_LT(seconds_until_first_output(), 184.0);
}

TEST_F(Input, AHotKeyRestartsTheInactivityCount) {
  emulator.scheduled_key = HOME;
  emulator.scheduled_key_us = start_us + 150'000'000;
  EXPECT_EQ(exit_status_of([] { KZGETCH(); }), 0);
  EXPECT_EQ(HELP, 1);
  EXPECT_GE(seconds_until_first_output(), 150.0 + 183.0);
  EXPECT_LT(seconds_until_first_output(), 150.0 + 184.0);
}

TEST_F(Input, TimeOnWrapsAtMidnight) {
  TIMEONH = 23;
  TIMEONM = 58;
  TIMEONS = 30;
  struct Row {
    int hour, minute, second, minutes_on;
  };
  for (const Row& r : {Row{0, 3, 40, 5}, Row{23, 58, 30, 0}, Row{23, 59, 29, 0}, Row{23, 59, 30, 1},
                       Row{0, 0, 0, 1}, Row{23, 58, 29, 1439}}) {
    set_time_of_day(r.hour, r.minute, r.second);
    EXPECT_EQ(KZTIMEON(), r.minutes_on) << r.hour << ":" << r.minute << ":" << r.second;
    EXPECT_EQ(KZTIMELEFT(), 60 - r.minutes_on);
  }
}

TEST_F(Input, KeyPressedConsumesNothing) {
  EXPECT_EQ(KZKEYPRESSED(), 0);
  machine.type_text("k");
  EXPECT_EQ(KZKEYPRESSED(), 1);
  EXPECT_EQ(KZKEYPRESSED(), 1);
  EXPECT_EQ(KZGETCH(), 'k');
  EXPECT_EQ(KZKEYPRESSED(), 0);
  emulator.queue = {'m'};
  EXPECT_EQ(KZKEYPRESSED(), 1);
}

struct LineCase {
  const char* name;
  std::vector<std::uint16_t> keys;
  int size;
  std::string line;
  std::string echo;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class LineInput : public Input, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineInput, BufferAndEcho) {
  const LineCase& c = GetParam();
  machine.type_keys(c.keys);
  char buffer[128];
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(KZGETS(buffer, c.size), buffer);
  EXPECT_EQ(std::string(buffer), c.line);
  EXPECT_EQ(emulator.bytes, c.echo);
  EXPECT_EQ(buffer[c.size], 'X') << "written past the buffer";
}

std::vector<std::uint16_t> keys_of(const std::string& text) {
  std::vector<std::uint16_t> words;
  for (char ch : text) {
    words.push_back(static_cast<std::uint16_t>(testing_support::scan_code_for(ch) << 8 |
                                               static_cast<unsigned char>(ch)));
  }
  return words;
}

std::string line_case_name(const ::testing::TestParamInfo<LineCase>& param_info) {
  return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Gets, LineInput,
    ::testing::Values(
        LineCase{"plain_line", keys_of("John Smith\r"), 81, "John Smith", "John Smith\r\n"},
        LineCase{"size_10_takes_9", keys_of("abcdefghijk\r"), 10, "abcdefghi", "abcdefghi\r\n"},
        LineCase{"full_buffer_accepts_again_after_backspace", keys_of("abc\bde\r"), 4, "abd", "abc\b \bd\r\n"},
        LineCase{"backspace_on_empty_line_sends_nothing", keys_of("\b\bab\b\bc\r"), 81, "c",
                 "ab\b \b\b \bc\r\n"},
        LineCase{"delete_is_a_backspace", keys_of("ab\x7f\x7f\x7f" "c\r"), 81, "c", "ab\b \b\b \bc\r\n"},
        LineCase{"size_1_takes_nothing", keys_of("ab\r"), 1, "", "\r\n"},
        LineCase{"escape_is_a_character", {0x011B, 0x1C0D}, 81, "\x1b", "\x1b\r\n"},
        LineCase{"extended_keys_are_not_text", {0x1E61, LEFT, RIGHT, UP, DOWN, F1, 0x3062, 0x1C0D}, 81, "ab",
                 "ab\r\n"},
        LineCase{"hot_keys_do_not_reach_the_line", {HOME, 0x1E61, HOME, 0x1C0D}, 81, "a", "a\r\n"}),
    line_case_name);

}  // namespace
