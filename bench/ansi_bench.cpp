// Speed of the local rendering of caller-bound output: a 1 MiB stream of
// typical door output (ANSI art: colours, positioning, CP437 blocks, line
// feeds that scroll) through KZPUTCH into the local screen of a local
// session, and through the ANSI emulator alone.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "host/offline_machine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t STREAM_BYTES = 1 << 20;

// Screens of ANSI art, one after the other, until the stream is full.
std::string door_output() {
  std::mt19937 random(1994);
  const char blocks[] = {'\xb0', '\xb1', '\xb2', '\xdb', '\xdc', '\xdf', '\xc4', '\xcd'};
  const char* words[] = {"Welcome ", "to the ", "Quellix ", "BBS! ", "Press ", "any ", "key "};
  std::string out;
  while (out.size() < STREAM_BYTES) {
    out += "\x1b[2J";
    for (int line = 0; line < 30 && out.size() < STREAM_BYTES; ++line) {
      if (line % 6 == 0) out += "\x1b[" + std::to_string(1 + random() % 23) + ";" + std::to_string(1 + random() % 40) + "H";
      for (int run = 0; run < 8; ++run) {
        out += "\x1b[" + std::string(random() % 2 ? "1;" : "0;") + std::to_string(30 + random() % 8) + ";" +
               std::to_string(40 + random() % 8) + "m";
        if (run % 3 == 0) {
          out += words[random() % 7];
        } else {
          out.append(1 + random() % 6, blocks[random() % 8]);
        }
      }
      out += '\n';  // past row 23 the text area scrolls
    }
  }
  out.resize(STREAM_BYTES);
  return out;
}

// Start-up as KZINITIALIZE leaves a local session: blank screen, status
// line, the ANSI emulator in TERMINAL.
void start_local_session() {
  RESET_SESSION_GLOBALS();
  UIINITIALIZE();
  RECORD_LOGON_TIME();
  COPY_STRING_GLOBAL(KZUSERNAME, "John Smith");
  COPY_STRING_GLOBAL(KZDOORNAME, "Quellix v1.1");
  UIFILL(1, 1, 25, 80, ' ', 7);
  UICURSORMOVE(1, 1);
  DISPLAY_STATUS_LINE();
  TERMINAL = new KZANSIEMULATORCLASS;
  TERMINAL->ENABLE();
}

template <class F>
double best_seconds(int runs, F f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void report(const char* what, std::size_t bytes, double seconds) {
  std::printf("%-42s %7.2f MB/s  %6.1f ns/byte\n", what, static_cast<double>(bytes) / seconds / 1e6,
              seconds / static_cast<double>(bytes) * 1e9);
}

}  // namespace

int main() {
  host::OfflineMachine machine;
  start_local_session();
  const std::string stream = door_output();
  std::string expanded;  // what KZPUTCH hands the emulator: LF as CR LF
  for (char c : stream) {
    if (c == '\n') expanded += '\r';
    expanded += c;
  }

  const double putch = best_seconds(3, [&] {
    for (char c : stream) KZPUTCH(static_cast<unsigned char>(c));
  });
  report("KZPUTCH, local session, 1 MiB:", stream.size(), putch);

  KZANSIEMULATORCLASS emulator;
  const double alone = best_seconds(3, [&] {
    for (char c : expanded) emulator.PUTC(static_cast<std::uint8_t>(c));
  });
  report("ANSI emulator PUTC alone, 1 MiB + CRs:", expanded.size(), alone);

  delete TERMINAL;
  TERMINAL = nullptr;
  return 0;
}
