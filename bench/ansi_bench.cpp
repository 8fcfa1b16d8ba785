// Speed of the local rendering of caller-bound output: a 1 MiB stream of
// typical door output (ANSI art: colours, positioning, CP437 blocks, line
// feeds that scroll) through KZPUTCH into the local screen of a local
// session, and through the ANSI emulator alone. libvterm renders the same
// stream into its own 80 x 25 screen in the same run, as the peer.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "host/wiring/offline_machine.h"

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
double seconds_of(F f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytes_per_second(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }

void report(const char* what, std::size_t bytes, double seconds) {
  std::printf("%-42s %7.2f MB/s  %6.1f ns/byte\n", what, megabytes_per_second(bytes, seconds),
              seconds / static_cast<double>(bytes) * 1e9);
}

// Each pass is its own routine, so a callgrind profile shows its cost alone.
[[gnu::noinline]] void kzputch_pass(const std::string& stream) {
  for (char c : stream) KZPUTCH(static_cast<unsigned char>(c));
}

[[gnu::noinline]] void emulator_pass(KZANSIEMULATORCLASS& emulator, const std::string& stream) {
  for (char c : stream) emulator.PUTC(static_cast<std::uint8_t>(c));
}

[[gnu::noinline]] void runs_pass(KZANSIEMULATORCLASS& emulator, const std::string& stream) {
  emulator.put_bytes(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
}

[[gnu::noinline]] void vterm_pass(VTerm* vt, const std::string& stream) {
  vterm_input_write(vt, stream.data(), stream.size());
}

}  // namespace

// Optional argument: passes of each measurement (5; 1 under callgrind).
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  host::OfflineMachine machine;
  start_local_session();
  const std::string stream = door_output();
  std::string expanded;  // what KZPUTCH hands the emulator: LF as CR LF
  for (char c : stream) {
    if (c == '\n') expanded += '\r';
    expanded += c;
  }

  KZANSIEMULATORCLASS emulator;
  // A CP437 terminal: every byte is one character, as on the door's screen.
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);

  // The passes take turns, so a swing in the machine's load meets them all;
  // each keeps its best time.
  double putch = 1e9, alone = 1e9, runs_alone = 1e9, peer = 1e9;
  for (int i = 0; i < runs; ++i) {
    putch = std::min(putch, seconds_of([&] { kzputch_pass(stream); }));
    alone = std::min(alone, seconds_of([&] { emulator_pass(emulator, expanded); }));
    runs_alone = std::min(runs_alone, seconds_of([&] { runs_pass(emulator, expanded); }));
    peer = std::min(peer, seconds_of([&] { vterm_pass(vt, expanded); }));
  }
  vterm_free(vt);

  std::printf("stream: %zu bytes; %zu with the carriage returns KZPUTCH adds\n", stream.size(), expanded.size());
  report("KZPUTCH, local session, 1 MiB:", stream.size(), putch);
  report("ANSI emulator PUTC alone, 1 MiB + CRs:", expanded.size(), alone);
  report("ANSI emulator, whole stream in one call:", expanded.size(), runs_alone);
  report("libvterm, same stream (peer):", expanded.size(), peer);
  const double peer_rate = megabytes_per_second(expanded.size(), peer);
  std::printf("ratio KZPUTCH / libvterm:        %5.2f (goal >= 2)\n",
              megabytes_per_second(stream.size(), putch) / peer_rate);
  std::printf("ratio ANSI emulator / libvterm:  %5.2f (goal >= 2)\n",
              megabytes_per_second(expanded.size(), alone) / peer_rate);
  std::printf("ratio one call / libvterm:       %5.2f\n", megabytes_per_second(expanded.size(), runs_alone) / peer_rate);

  delete TERMINAL;
  TERMINAL = nullptr;
  return 0;
}
