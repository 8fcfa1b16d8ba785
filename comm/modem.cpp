// Dialogues with the modem and the caller's terminal: command strings with
// pauses, hanging up, and the ANSI and RIPscrip queries.
#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "platform/pc.h"

namespace {

constexpr double TICKS_PER_SECOND = 18.2;

double seconds_since(std::uint32_t start) { return (biostime_ticks() - start) / TICKS_PER_SECOND; }

int reply_limit() { return KZBAUDRATE >= 2400 ? 3 : 6; }

// A caller could keep either loop below going for ever; past these bounds
// what it sends is simply input for the door.
constexpr int LONGEST_DISCARD = 4096;
constexpr int LONGEST_ANSWER = 256;
constexpr double LONGEST_ANSWER_S = 10;

void discard_waiting_input() {
  for (int discarded = 0; discarded < LONGEST_DISCARD && KZCOMMISCARRIER() && KZCOMMKEYPRESSED(); ++discarded) {
    KZCOMMGETCH();
  }
}

// A terminal's answer ends with one second of quiet, or when it has gone on
// too long to be one.
void swallow_answer() {
  const std::uint32_t start = biostime_ticks();
  for (int swallowed = 0; swallowed < LONGEST_ANSWER && seconds_since(start) < LONGEST_ANSWER_S; ++swallowed) {
    if (!KZCOMMISCARRIER() || COMM_WAIT_CHAR(1) == -1) return;
  }
}

void wait_for_carrier_loss(int seconds) {
  const std::uint32_t start = biostime_ticks();
  while (KZCOMMISCARRIER() && seconds_since(start) < seconds) platform_idle();
}

}  // namespace

void KZCOMMMODEMSTRING(const char* s) {
  if (KZBAUDRATE == 0) return;
  for (; *s; ++s) {
    if (*s == '~') {
      delay(500);
      continue;
    }
    if (*s == '^') {
      if (s[1] != '\0') {
        ++s;
        KZCOMMPUTCH(static_cast<std::uint8_t>(*s) - 64);
      }
      delay(50);
      continue;
    }
    KZCOMMPUTCH(static_cast<std::uint8_t>(*s));
    delay(50);
  }
}

void KZHANGUP() {
  if (KZBAUDRATE == 0 || !KZCOMMISCARRIER()) return;
  KZCOMMSETDTR(0);
  wait_for_carrier_loss(10);
  KZCOMMSETDTR(1);
  if (KZCOMMISCARRIER()) {
    KZCOMMMODEMSTRING("~~~+++~~~ATH0^M");
    wait_for_carrier_loss(10);
  }
}

int COMM_WAIT_CHAR(int seconds) {
  const std::uint32_t start = biostime_ticks();
  for (;;) {
    if (!KZCOMMISCARRIER()) dos_exit(0);
    if (KZCOMMKEYPRESSED()) return KZCOMMGETCH();
    if (seconds_since(start) >= seconds) return -1;
    platform_idle();
  }
}

int KZDETECTANSI() {
  if (KZBAUDRATE == 0) return 1;
  discard_waiting_input();
  KZCOMMPUTS("\x1b[6n\b \b\b \b\b \b\b \b");
  if (COMM_WAIT_CHAR(reply_limit()) != 27) return 0;
  swallow_answer();
  return 1;
}

int KZDETECTRIPSCRIP() {
  if (KZBAUDRATE == 0) {
    KZRIPSCRIP = 0;
    return 0;
  }
  discard_waiting_input();
  KZCOMMPUTS("\x1b[!\b \b\b \b\b \b");
  if (COMM_WAIT_CHAR(reply_limit()) == 'R') {
    swallow_answer();
    KZRIPSCRIP = 1;
    return 1;
  }
  KZRIPSCRIP = 0;
  return 0;
}
