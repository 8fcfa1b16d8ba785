// Waiting for input, the sysop's hot keys, line input and time accounting.
// KZGETCH is also the session's watchdog: carrier, inactivity, time left.
#include <cstring>

#include "comm/comm.h"
#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"

namespace {

constexpr std::int32_t SECONDS_PER_DAY = 86400;
constexpr std::int32_t INACTIVITY_PERIOD_S = 60;
constexpr int INACTIVITY_PERIODS = 3;
// The most a deadline shows as time left: four digits fill the status
// line's field. A board with no limit gets this many minutes for ever.
constexpr int MOST_MINUTES_LEFT = 9999;

constexpr int KEY_ALT_D = 0x120;
constexpr int KEY_F6 = 0x140;
constexpr int KEY_F7 = 0x141;
constexpr int KEY_F9 = 0x143;
constexpr int KEY_F10 = 0x144;
constexpr int KEY_HOME = 0x147;

std::int32_t seconds_since_midnight() {
  dostime_t now;
  dos_gettime(&now);
  return now.hour * 3600L + now.minute * 60L + now.second;
}

[[noreturn]] void end_session_with(const char* message) {
  // The farewell must not wait on a caller who reads nothing.
  begin_program_end();
  KZSETCOLOR(14, 0);
  KZPRINTF("%s", message);
  delay(1000);
  dos_exit(0);
}

// The next moment the wait's own checks can change their answer: the next
// inactivity mark, the next minute on line or the next minute of a
// deadline's countdown. Until then only input (or a lost carrier, which the
// line reports as input) matters.
dostime_t next_check_time(std::int32_t now, std::int32_t reference) {
  std::int32_t since_reference = now - reference;
  if (since_reference < 0) since_reference += SECONDS_PER_DAY;
  std::int32_t since_logon = now - (TIMEONH * 3600L + TIMEONM * 60L + TIMEONS);
  if (since_logon < 0) since_logon += SECONDS_PER_DAY;
  std::int32_t ahead = 60 - since_logon % 60;
  if (INACTIVITY_PERIOD_S + 1 - since_reference < ahead) ahead = INACTIVITY_PERIOD_S + 1 - since_reference;
  if (KZLOGOFFTIME != 0 && KZLOGOFFTIME != KZNOLOGOFFTIME) {
    const std::int64_t to_deadline = KZLOGOFFTIME - utc_time();
    const std::int32_t to_next_minute = to_deadline > 0 ? static_cast<std::int32_t>((to_deadline - 1) % 60 + 1) : 0;
    if (to_next_minute < ahead) ahead = to_next_minute;
  }
  if (ahead < 0) ahead = 0;
  const std::int32_t at = (now + ahead) % SECONDS_PER_DAY;
  dostime_t t{};
  t.hour = static_cast<std::uint8_t>(at / 3600);
  t.minute = static_cast<std::uint8_t>(at / 60 % 60);
  t.second = static_cast<std::uint8_t>(at % 60);
  return t;
}

void move_deadline(int minutes) {
  if (KZLOGOFFTIME != 0 && KZLOGOFFTIME != KZNOLOGOFFTIME) KZLOGOFFTIME += minutes * 60;
}

}  // namespace

void END_IF_CARRIER_LOST() {
  if (KZBAUDRATE != 0 && !KZCOMMISCARRIER()) dos_exit(0);
}

int KZGETCH() {
  TERMINAL->MOUSEON();
  for (;;) {
    std::int32_t reference = seconds_since_midnight();
    DISPLAY_STATUS_LINE();
    END_IF_CARRIER_LOST();
    int idle_periods = 0;

    while (!INPUT_WAITING()) {
      END_IF_CARRIER_LOST();
      TERMINAL->CHECKFORMOUSEHIT();
      std::int32_t now = seconds_since_midnight();
      if (now < reference) now += SECONDS_PER_DAY;
      if (now - reference > INACTIVITY_PERIOD_S) {
        DISPLAY_STATUS_LINE();
        reference = seconds_since_midnight();
        now = reference;
        if (++idle_periods == INACTIVITY_PERIODS) end_session_with("\nKeyboard input time has expired!\n");
      }
      if (KZTIMELEFT() < 1) end_session_with("\nSorry, your time has expired!\n");
      const dostime_t next_check = next_check_time(now % SECONDS_PER_DAY, reference);
      platform_idle_deadline(&next_check);
      WATCH_HANDLES_IN_NEXT_WAIT();
      TIMESLICE();
      platform_idle_handles(nullptr, 0);
      platform_idle_deadline(nullptr);
      SERVE_WATCHED_HANDLES();
    }

    if (UIKEYPRESSED()) {
      const int key = HANDLE_SYSOP_KEY();
      if (TERMINAL->CHECKFORKEYBOARDHIT(static_cast<std::int16_t>(key)) == -1) continue;
      if (key == 0) continue;
      TERMINAL->MOUSEOFF();
      return key;
    }
    if (TERMINAL->MBHIT()) {
      TERMINAL->MOUSEOFF();
      return TERMINAL->GETMB();
    }
    if (KZBAUDRATE != 0) {
      TERMINAL->MOUSEOFF();
      return READ_CALLER_KEY();
    }
  }
}

int HANDLE_SYSOP_KEY() {
  const int key = UIGETKEY();
  if (key < 256) return key;
  switch (key) {
    case KEY_ALT_D:
      DROP_TO_DOS();
      return 0;
    case KEY_F6:
      KZMINUTESLEFT = static_cast<std::int16_t>(KZMINUTESLEFT - 5);
      move_deadline(-5);
      DISPLAY_STATUS_LINE();
      return 0;
    case KEY_F7:
      KZMINUTESLEFT = static_cast<std::int16_t>(KZMINUTESLEFT + 5);
      move_deadline(5);
      DISPLAY_STATUS_LINE();
      return 0;
    case KEY_F9:
      dos_exit(0);
    case KEY_F10:
      if (CHAT == 0) CHAT_MODE();
      return 0;
    case KEY_HOME:
      HELP = !HELP;
      DISPLAY_STATUS_LINE();
      return 0;
    default:
      return key;
  }
}

char* KZGETS(char* buffer, int size) {
  buffer[0] = '\0';
  int length = 0;
  for (;;) {
    const int key = KZGETCH();
    // Most terminals send DEL for Backspace; nobody types DEL as a character.
    if (key == 8 || key == 127) {
      if (length > 0) {
        buffer[--length] = '\0';
        KZPRINTF("\b \b");
      }
    } else if (key == 13) {
      KZPUTCH(10);
      return buffer;
    } else if (key < 256 && length < size - 1) {
      // Keys without a character (arrows, function keys) are not text.
      STRCHAR(buffer, key);
      length = static_cast<int>(std::strlen(buffer));
      KZPUTCH(key);
    }
  }
}

int INPUT_WAITING() {
  if (UIKEYPRESSED() || TERMINAL->MBHIT()) return 1;
  if (KZBAUDRATE == 0) return 0;
  return CALLER_KEY_PENDING() || KZCOMMKEYPRESSED() ? 1 : 0;
}

int KZKEYPRESSED() {
  SERVE_WATCHED_HANDLES();
  return INPUT_WAITING();
}

int KZTIMEON() {
  const std::int32_t logon = TIMEONH * 3600L + TIMEONM * 60L + TIMEONS;
  std::int32_t now = seconds_since_midnight();
  if (now < logon) now += SECONDS_PER_DAY;
  return static_cast<std::int16_t>((now - logon) / 60);
}

int KZTIMELEFT() {
  if (KZLOGOFFTIME == 0) return static_cast<std::int16_t>(KZMINUTESLEFT - KZTIMEON());
  if (KZLOGOFFTIME == KZNOLOGOFFTIME) return MOST_MINUTES_LEFT;
  // Whole minutes still to come: the time is up at the deadline itself.
  const std::int64_t seconds = KZLOGOFFTIME - utc_time();
  const std::int64_t minutes = seconds > 0 ? (seconds + 59) / 60 : seconds / 60;
  return static_cast<int>(minutes < MOST_MINUTES_LEFT ? minutes < -32768 ? -32768 : minutes : MOST_MINUTES_LEFT);
}
