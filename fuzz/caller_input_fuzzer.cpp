// Arbitrary bytes from a caller on COM1 in a remote session: into KZGETS
// with a buffer of any size, or into the sysop's chat (split screen or line
// mode) until the sysop's Escape. KZGETS must keep its line within size - 1
// characters and NUL-terminated in an exactly sized buffer; chat must keep
// the cursor on the screen and end when the sysop says so.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/devices.h"

namespace {

using fuzz_support::check;

void check_cursor_on_screen() {
  // The BIOS keeps page 0's cursor at 0040:0050 (column, row; from 0).
  check(peekb(0x40, 0x50) < 80 && peekb(0x40, 0x51) < 25);
}

// The sysop presses Escape once everything the caller sent has been read,
// and again whenever it was taken as the caller's key.
class SysopAfterCaller : public pc::KeySource {
 public:
  void poll() override {
    if (!armed) return;
    check_cursor_on_screen();
    if (pc::bios_keyboard_waiting() || !fuzz_support::caller_done()) return;
    pc::bios_keyboard_push(0x011B);
    ++escapes;
  }
  bool armed = false;
  int escapes = 0;
};

struct Harness {
  SysopAfterCaller sysop;
  fuzz_support::RemoteSession session;
  std::unique_ptr<pc::ScriptedLine> line;

  void start() {
    line = std::make_unique<pc::ScriptedLine>();
    sysop = SysopAfterCaller{};
    session.start(*line, &sysop);
  }
};

void read_lines(Harness& h, std::size_t size, const std::string& bytes) {
  h.line->send(bytes + "\r");
  auto buffer = std::make_unique<char[]>(size);
  // Each KZGETS ends at a carriage return; the stream holds no more lines
  // than bytes.
  for (std::size_t lines = 0; lines <= bytes.size(); ++lines) {
    char* got = nullptr;
    const int status = testing_support::exit_status_of([&] { got = KZGETS(buffer.get(), static_cast<int>(size)); });
    check(status == -1);
    check(got == buffer.get());
    const void* end = std::memchr(buffer.get(), '\0', size);
    check(end != nullptr);
    check_cursor_on_screen();
    if (fuzz_support::caller_done()) return;
  }
  check(false);  // a line was read without its carriage return
}

void chat(Harness& h, bool split_screen, const std::string& bytes) {
  KZANSICOLOR = split_screen ? 1 : 0;
  KZEMULATORTYPE = 0;
  // A caller whose last byte was XOFF holds the door's output until any
  // further byte; this one ends every stream with XON.
  h.line->send(bytes + "\x11");
  h.sysop.armed = true;
  const int status = testing_support::exit_status_of(CHAT_MODE);
  h.sysop.armed = false;
  check(status == -1);
  check(CHAT == 0);
  check(h.sysop.escapes >= 1);
  check_cursor_on_screen();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  fuzz_support::Input in{data, size};
  const std::uint8_t mode = in.byte();
  harness.start();
  switch (mode % 3) {
    case 0:
      read_lines(harness, static_cast<std::size_t>(in.byte()) + 1, in.rest());
      break;
    case 1:
      chat(harness, true, in.rest());
      break;
    default:
      chat(harness, false, in.rest());
      break;
  }
  harness.session.stop();
  harness.session.fake.streams.output.clear();
  return 0;
}
