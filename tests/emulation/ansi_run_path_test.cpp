// The ANSI emulator's shortcuts against the way it reaches the screen byte by
// byte through interrupt 0x10. Each stream is drawn four ways on a fresh
// machine: the reference (the video service moved to another address, so no
// shortcut may touch the cursor), PUTC byte by byte, and runs handed over in
// chunks that split the sequences at every place. All of them must leave the
// same cells, BIOS cursor bytes, colours, parser state and port accesses.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "platform/devices.h"
#include "tests/support/fake_machine.h"

namespace {

using testing_support::FakeMachine;

// Bytes, then (unless it is the last) the cursor put on a status row, as
// when the sysop's screen comes back with the cursor down there.
struct Segment {
  std::string bytes;
  int status_row = 0;  // 0: nothing in between
};

struct Outcome {
  std::vector<std::uint8_t> screen;
  std::uint8_t bios_cursor[2];
  int attribute;
  int saved_row, saved_column;
  int sequence_length;
  std::vector<pc::PortAccess> ports;
};

enum class Way { through_interrupt, byte_by_byte, runs };

Outcome draw(const std::vector<Segment>& segments, Way way, std::size_t chunk, const std::string& adapter) {
  FakeMachine machine(adapter);
  UIINITIALIZE();
  for (int row = 1; row <= 25; ++row) UIFILL(row, 1, row, 80, 'a' + row - 1, 0x1F);
  if (way == Way::through_interrupt) {
    const far_address elsewhere = pc::install_service(pc::service_at(getvect(0x10)));
    setvect(0x10, elsewhere);
  }
  KZANSIEMULATORCLASS emulator;
  TERMINAL = &emulator;
  pc::set_port_log(true);
  for (const Segment& segment : segments) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(segment.bytes.data());
    if (way == Way::runs) {
      for (std::size_t at = 0; at < segment.bytes.size(); at += chunk) {
        emulator.put_bytes(bytes + at, std::min(chunk, segment.bytes.size() - at));
      }
    } else {
      for (std::size_t i = 0; i < segment.bytes.size(); ++i) emulator.PUTC(bytes[i]);
    }
    if (segment.status_row) UICURSORMOVE(segment.status_row, 1 + static_cast<int>(segment.bytes.size() % 80));
  }
  Outcome out;
  const auto* cells = static_cast<const std::uint8_t*>(MK_FP(UIDISPLAYSEG, 0));
  out.screen.assign(cells, cells + 4000);
  out.bios_cursor[0] = peekb(0x40, 0x50);
  out.bios_cursor[1] = peekb(0x40, 0x51);
  out.attribute = (UIBACK << 4) | UIFORE;
  out.saved_row = emulator.saved_row();
  out.saved_column = emulator.saved_column();
  out.sequence_length = emulator.sequence_length();
  out.ports = pc::port_log();
  TERMINAL = nullptr;
  return out;
}

std::string first_difference(const Outcome& a, const Outcome& b) {
  for (std::size_t i = 0; i < a.screen.size(); ++i) {
    if (a.screen[i] != b.screen[i]) {
      return "cell (" + std::to_string(i / 160 + 1) + "," + std::to_string(i % 160 / 2 + 1) + ") byte " +
             std::to_string(i % 2) + ": " + std::to_string(a.screen[i]) + " vs " + std::to_string(b.screen[i]);
    }
  }
  if (a.bios_cursor[0] != b.bios_cursor[0] || a.bios_cursor[1] != b.bios_cursor[1]) {
    return "cursor " + std::to_string(a.bios_cursor[1]) + "," + std::to_string(a.bios_cursor[0]) + " vs " +
           std::to_string(b.bios_cursor[1]) + "," + std::to_string(b.bios_cursor[0]);
  }
  if (a.attribute != b.attribute) return "attribute";
  if (a.saved_row != b.saved_row || a.saved_column != b.saved_column) return "saved position";
  if (a.sequence_length != b.sequence_length) return "sequence state";
  if (a.ports != b.ports) return "port accesses";
  return "";
}

// Door output with everything the parser and the text area meet: colours,
// positioning, saved positions, runs longer than a row, line feeds that
// scroll, control bytes drawn as glyphs, tabs, backspaces, DEL, a lone and a
// doubled ESC, unknown and overlong sequences.
std::string mixed_output(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  const std::vector<std::string> pieces = {
      "\x1b[1;33;44m", "\x1b[0m", "\x1b[5;37m", "\x1b[2J", "\x1b[H", "\x1b[12;70H", "\x1b[23;1H", "\x1b[3A",
      "\x1b[B", "\x1b[10C", "\x1b[4D", "\x1b[s", "\x1b[u", "\x1b[K", "\x1b[6n", "\x1b[;5H", "\x1b[7F",
      "\x1b[99;99H", "\x1b[q", "\x1bx", "\x1b\x1b[31m", "\x1b[1;2;3;4;5;6;7;8;9;10;30m", "\r\n", "\n", "\r",
      "\t", "\b", "\x7f", std::string(1, '\0'), "\x01\x02\x1f", "\xb0\xb1\xb2\xdb",
      "Welcome to the Quellix BBS! ", std::string(100, '\xdb'), std::string(300, '7'), "\x1b[" + std::string(260, '1') + "m"};
  std::string out;
  while (out.size() < size) out += pieces[random() % pieces.size()];
  return out;
}

struct Stream {
  const char* name;
  std::vector<Segment> segments;
};

std::vector<Stream> streams() {
  return {
      {"mixed_door_output", {{mixed_output(1, 6000)}}},
      {"text_wraps_at_column_80_and_scrolls", {{"\x1b[21;75H" + std::string(400, 'x') + "\x1b[23;80HZ\rQ"}}},
      {"sequence_left_open_at_the_end", {{"abc\x1b[12;3"}}},
      {"status_rows_between_text",
       {{"\x1b[22;70Hhello", 24}, {"world", 25}, {"\x1b[1m", 24}, {"\x1b[", 25}, {"5;5Hafter" + mixed_output(2, 800)}}},
      {"status_rows_in_the_middle_of_sequences",
       {{"\x1b[3", 24}, {"1;4", 25}, {"4mX\x1b", 24}, {"[s\x1b[1;1H\x1b[u!"}}},
  };
}

TEST(AnsiRunPath, EveryWayLeavesWhatTheInterruptLeaves) {
  for (const char* adapter : {"vga", "cga"}) {
    for (const Stream& stream : streams()) {
      const Outcome reference = draw(stream.segments, Way::through_interrupt, 0, adapter);
      const std::string where = std::string(adapter) + " " + stream.name;
      EXPECT_EQ(first_difference(reference, draw(stream.segments, Way::byte_by_byte, 0, adapter)), "")
          << where << ", PUTC byte by byte";
      for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                                std::size_t{100000}}) {
        EXPECT_EQ(first_difference(reference, draw(stream.segments, Way::runs, chunk, adapter)), "")
            << where << ", runs of " << chunk;
      }
    }
  }
}

// The reference above must itself go through the interrupt: a handler that
// counts its calls sees every cursor read and move of the byte-by-byte path.
TEST(AnsiRunPath, AProgramsVideoHandlerSeesEveryCursorCall) {
  FakeMachine machine;
  UIINITIALIZE();
  static int calls;
  static pc::service_routine bios;
  calls = 0;
  bios = pc::service_at(getvect(0x10));
  setvect(0x10, pc::install_service([](REGS& r, SREGS& s) {
            ++calls;
            bios(r, s);
          }));
  KZANSIEMULATORCLASS emulator;
  TERMINAL = &emulator;
  const std::string text = "ab";
  emulator.put_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  TERMINAL = nullptr;
  // Per byte: the status-row check, then UIPUTC's row, column and move.
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(peekb(0x40, 0x50), 2);
}

}  // namespace
