// The local console against video memory, byte for byte, and the CGA
// retrace protocol against the port log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/support/fake_machine.h"

using testing_support::exit_status_of;
using testing_support::FakeMachine;

namespace {

struct Console : ::testing::Test {
  explicit Console(const std::string& adapter = "vga") : m(adapter) {
    UIDIRECT = 1;
    UIDISPLAYSEG = 0xB800;
    UIFORE = 7;
    UIBACK = 0;
    UICURSORSTART = UICURSOREND = -1;
    UIINITIALIZE();
  }
  std::uint8_t ch(int row, int column) { return peekb(UIDISPLAYSEG, static_cast<std::uint16_t>((row - 1) * 160 + (column - 1) * 2)); }
  std::uint8_t attr(int row, int column) {
    return peekb(UIDISPLAYSEG, static_cast<std::uint16_t>((row - 1) * 160 + (column - 1) * 2 + 1));
  }
  std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(ch(row, c));
    return s;
  }
  // Numbers every cell so moves and saves can be checked exactly.
  void pattern() {
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) UIFILLONE(r, c, 'A' + (r + c) % 26, r);
    }
  }
  FakeMachine m;
};

TEST_F(Console, SaveFillRestoreIsExact) {
  pattern();
  std::vector<std::uint8_t> before(4000), saved(5 * 10 * 2);
  std::memcpy(before.data(), MK_FP(0xB800, 0), 4000);
  UISAVE(3, 5, 7, 14, saved.data());
  EXPECT_EQ(saved[0], ch(3, 5));
  EXPECT_EQ(saved[1], attr(3, 5));
  EXPECT_EQ(saved[20], ch(4, 5));  // rows follow each other with no gap
  UIFILL(3, 5, 7, 14, 'x', 0x1E);
  EXPECT_EQ(ch(7, 14), 'x');
  EXPECT_EQ(attr(7, 14), 0x1E);
  EXPECT_EQ(ch(7, 15), before[(6 * 80 + 14) * 2]);
  UIRESTORE(3, 5, 7, 14, saved.data());
  EXPECT_EQ(std::memcmp(before.data(), MK_FP(0xB800, 0), 4000), 0);
}

TEST_F(Console, MoveHandlesOverlapBothWays) {
  pattern();
  std::vector<std::uint8_t> before(4000);
  std::memcpy(before.data(), MK_FP(0xB800, 0), 4000);
  auto cell = [&](int r, int c) { return before[((r - 1) * 80 + (c - 1)) * 2]; };
  UIMOVE(2, 1, 23, 80, 1, 1);  // scroll up
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(ch(r, 40), cell(r + 1, 40)) << r;
  std::memcpy(MK_FP(0xB800, 0), before.data(), 4000);
  UIMOVE(1, 1, 22, 80, 2, 1);  // scroll down
  for (int r = 2; r <= 23; ++r) EXPECT_EQ(ch(r, 7), cell(r - 1, 7)) << r;
  EXPECT_EQ(ch(1, 7), cell(1, 7));
  std::memcpy(MK_FP(0xB800, 0), before.data(), 4000);
  UIMOVE(5, 5, 9, 20, 5, 5);
  EXPECT_EQ(std::memcmp(before.data(), MK_FP(0xB800, 0), 4000), 0);
  UIMOVE(5, 5, 9, 20, 5, 8);  // sideways overlap to the right
  EXPECT_EQ(ch(5, 8), cell(5, 5));
  EXPECT_EQ(ch(9, 23), cell(9, 20));
}

TEST_F(Console, OutStrRunsOnIntoTheNextRowKeepingAttributes) {
  UIFILL(1, 1, 25, 80, ' ', 0x17);
  UIOUTSTR(3, 75, "0123456789");
  EXPECT_EQ(row_text(3, 75, 80), "012345");
  EXPECT_EQ(row_text(4, 1, 4), "6789");
  EXPECT_EQ(ch(4, 5), ' ');
  EXPECT_EQ(attr(4, 1), 0x17);
  UIOUTSTR(5, 1, "");
  EXPECT_EQ(ch(5, 1), ' ');
  UICENTER(10, 40, "abcde");
  EXPECT_EQ(row_text(10, 38, 42), "abcde");
}

TEST_F(Console, KeyCodes) {
  EXPECT_EQ(UIKEYPRESSED(), 0);
  m.type_keys({0x1C0D, 0x2000, 0x4700, 0x4000, 0x4800});
  EXPECT_EQ(UIKEYPRESSED(), 1);
  EXPECT_EQ(UIKEYPRESSED(), 1);
  for (int expected : {13, 288, 327, 320, 328}) EXPECT_EQ(UIGETKEY(), expected);
  EXPECT_EQ(UIKEYPRESSED(), 0);
}

struct PutcCase {
  int row, column, c;
  int want_row, want_column;
};

TEST_F(Console, PutcMovesTheCursorAndScrollsOnlyTheTextArea) {
  const PutcCase cases[] = {
      {1, 1, 8, 1, 1}, {5, 1, 8, 4, 80}, {10, 40, 10, 11, 40}, {10, 40, 13, 10, 1}, {7, 80, 'x', 8, 1}, {7, 3, 9, 7, 4},
  };
  for (const auto& c : cases) {
    UICURSORMOVE(c.row, c.column);
    UIPUTC(c.c);
    EXPECT_EQ(UICURSORROW(), c.want_row) << c.c;
    EXPECT_EQ(UICURSORCOLUMN(), c.want_column) << c.c;
  }
  EXPECT_EQ(ch(7, 3), 9);  // control codes are stored as glyphs

  pattern();
  std::uint8_t row2 = ch(2, 10), status = ch(24, 10);
  UIFORE = 14;
  UIBACK = 1;
  UICURSORMOVE(23, 80);
  UIPUTC('Z');
  EXPECT_EQ(ch(22, 80), 'Z');
  EXPECT_EQ(attr(22, 80), 0x1E);
  EXPECT_EQ(ch(1, 10), row2);
  EXPECT_EQ(row_text(23, 1, 80), std::string(80, ' '));
  EXPECT_EQ(attr(23, 1), 7);
  EXPECT_EQ(ch(24, 10), status);
  EXPECT_EQ(UICURSORROW(), 23);
  EXPECT_EQ(UICURSORCOLUMN(), 1);
}

TEST_F(Console, CursorShapeIsCapturedOnceAndRestored) {
  UICURSORON();
  EXPECT_EQ(UICURSORSTART, 6);
  EXPECT_EQ(UICURSOREND, 7);
  EXPECT_EQ(UIISCURSORON(), 1);
  UICURSOROFF();
  EXPECT_EQ(UIISCURSORON(), 0);
  UICURSORSET(2, 5);
  UICURSOROFF();
  UICURSORON();
  REGS r{};
  r.h.ah = 0x03;
  int86(0x10, &r, &r);
  EXPECT_EQ(r.h.ch, 2);
  EXPECT_EQ(r.h.cl, 5);
  EXPECT_EQ(UIISCOLOR(), 1);
}

TEST_F(Console, BoxesUseTheirLineCharacters) {
  UIDRAWBOX(2, 2, 5, 10, 0, 0x1F);
  EXPECT_EQ(ch(2, 2), 0xC9);
  EXPECT_EQ(ch(2, 5), 0xCD);
  EXPECT_EQ(ch(2, 10), 0xBB);
  EXPECT_EQ(ch(3, 2), 0xBA);
  EXPECT_EQ(ch(5, 2), 0xC8);
  EXPECT_EQ(ch(5, 10), 0xBC);
  EXPECT_EQ(attr(4, 10), 0x1F);
  UIWINDRAW(10, 10, 13, 20, 0x4E, 1);
  EXPECT_EQ(ch(10, 10), 0xDA);
  EXPECT_EQ(ch(11, 20), 0xB3);
  EXPECT_EQ(ch(11, 15), ' ');
  EXPECT_EQ(attr(11, 15), 0x4E);
  UIWINDRAW(15, 10, 17, 20, 0x2F, 6);  // style 2 in the low bits: no border
  EXPECT_EQ(ch(15, 10), ' ');
}

TEST_F(Console, OverlappingWindowsRestoreInReverseOrder) {
  pattern();
  std::vector<std::uint8_t> before(4000);
  std::memcpy(before.data(), MK_FP(0xB800, 0), 4000);
  UICURSORMOVE(12, 34);
  UIWINDOW* a = UIWINOPEN(3, 3, 12, 40, 0x1F, 0);
  EXPECT_EQ(UICURSORROW(), 3);
  EXPECT_EQ(UICURSORCOLUMN(), 3);
  EXPECT_EQ(UIISCURSORON(), 0);
  UIWINDOW* b = UIWINOPEN(8, 20, 20, 70, 0x2E, 1);
  EXPECT_EQ(ch(8, 20), 0xDA);
  EXPECT_EQ(UIWINCLOSE(b), nullptr);
  EXPECT_EQ(UIWINCLOSE(a), nullptr);
  EXPECT_EQ(std::memcmp(before.data(), MK_FP(0xB800, 0), 4000), 0);
  EXPECT_EQ(UICURSORROW(), 12);
  EXPECT_EQ(UICURSORCOLUMN(), 34);
  EXPECT_EQ(UIISCURSORON(), 1);
  EXPECT_EQ(UIWINCLOSE(nullptr), nullptr);

  UIWINDOW* plain = UIWINOPEN(5, 5, 6, 6, 0);
  EXPECT_EQ(std::memcmp(before.data(), MK_FP(0xB800, 0), 4000), 0);
  EXPECT_EQ(UICURSORROW(), 5);
  UIWINCLOSE(plain);
}

TEST_F(Console, WindowWithoutMemoryEndsTheProgram) {
  for (long long budget : {0LL, static_cast<long long>(sizeof(UIWINDOW))}) {
    m.streams.output.clear();
    pc::test_settings().heap_bytes_left = budget;
    EXPECT_EQ(exit_status_of([] { UIWINOPEN(1, 1, 10, 10, 0x1F, 0); }), 1);
    EXPECT_EQ(m.streams.output, "Not enough memory to open window\n");
  }
}

struct CgaConsole : Console {
  CgaConsole() : Console("cga") {}
};

TEST_F(CgaConsole, WritesWaitForRetrace) {
  EXPECT_EQ(UIDIRECT, 0);
  pc::set_port_log(true);
  UIFILL(1, 1, 2, 80, 'x', 7);
  const auto& log = pc::port_log();
  ASSERT_GE(log.size(), 2u);
  // Vertical retrace seen before the display is blanked with 0x25 ...
  std::size_t blank = 0;
  while (blank < log.size() && !(log[blank].write && log[blank].port == 0x3D8)) ++blank;
  ASSERT_LT(blank, log.size());
  EXPECT_EQ(log[blank].value, 0x25);
  ASSERT_GE(blank, 1u);
  EXPECT_EQ(log[blank - 1].port, 0x3DA);
  EXPECT_TRUE(log[blank - 1].value & 0x08);
  // ... and the BIOS's mode byte put back afterwards.
  EXPECT_TRUE(log.back().write);
  EXPECT_EQ(log.back().port, 0x3D8);
  EXPECT_EQ(log.back().value, peekb(0x40, 0x65));

  pc::clear_port_log();
  UIFILLONE(3, 3, 'y', 7);
  // Single stores: wait while bit 0 is set, then until it is set again.
  ASSERT_GE(log.size(), 2u);
  EXPECT_FALSE(log[log.size() - 2].value & 0x01);
  EXPECT_TRUE(log.back().value & 0x01);
  EXPECT_TRUE(pc::interrupts_enabled());
  EXPECT_EQ(ch(3, 3), 'y');
}

struct MdaConsole : Console {
  MdaConsole() : Console("mda") {}
};

TEST_F(MdaConsole, MonochromeTextLivesAtB000) {
  EXPECT_EQ(UIDISPLAYSEG, 0xB000);
  EXPECT_EQ(UIDIRECT, 1);
  UIFILLONE(1, 1, 'M', 7);
  EXPECT_EQ(peekb(0xB000, 0), 'M');
  EXPECT_EQ(UIISCOLOR(), 0);
}

struct FortyColumnStart : ::testing::Test {};

TEST_F(FortyColumnStart, InitializeSwitchesOtherModesToColourText) {
  for (int mode : {1, 4, 0x10, 2, 7}) {
    FakeMachine m;
    m.wiring.initial_video_mode = mode;
    m.reset();
    UIINITIALIZE();
    REGS r{};
    r.h.ah = 0x0F;
    int86(0x10, &r, &r);
    int want = (mode == 2 || mode == 7) ? mode : 3;
    EXPECT_EQ(r.h.al, want) << mode;
  }
}

}  // namespace
