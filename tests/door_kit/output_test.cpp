// Output to the local emulator: the exact bytes each operation hands to
// TERMINAL in a local session, and the colour helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "door_kit/doorkit.h"
#include "emulation/ansi_emulator.h"
#include "emulation/emulator.h"
#include "tests/support/fake_machine.h"

namespace {

using testing_support::FakeMachine;

class RecordingEmulator : public EMULATORCLASS {
 public:
  void PUTC(std::uint8_t c) override { bytes += static_cast<char>(c); }
  std::string bytes;
};

class LocalOutput : public ::testing::Test {
 protected:
  LocalOutput() {
    UIINITIALIZE();
    TERMINAL = &recorder;
  }
  ~LocalOutput() override { TERMINAL = nullptr; }

  std::string row_text(int row, int column, int length) const {
    const auto* cells = static_cast<const char*>(MK_FP(UIDISPLAYSEG, 0));
    std::string text;
    for (int i = 0; i < length; ++i) text += cells[((row - 1) * 80 + column - 1 + i) * 2];
    return text;
  }

  FakeMachine machine;
  RecordingEmulator recorder;
};

TEST_F(LocalOutput, LineFeedReachesTheEmulatorAsCarriageReturnThenLineFeed) {
  KZPUTCH(10);
  KZPUTCH(13);
  KZPUTCH('A');
  KZPUTCH(0x141);  // only the low byte counts
  EXPECT_EQ(recorder.bytes, "\r\n\rAA");
}

TEST_F(LocalOutput, PrintfFormatsAndCountsBeforeLineEndsAreDoubled) {
  EXPECT_EQ(KZPRINTF("a\nb%d", 5), 4);
  EXPECT_EQ(recorder.bytes, "a\r\nb5");
}

TEST_F(LocalOutput, PutsAddsNoLineEnd) {
  KZPUTS("Hi\n!");
  EXPECT_EQ(recorder.bytes, "Hi\r\n!");
}

TEST_F(LocalOutput, SetColorSendsTheFullSgrString) {
  struct Row {
    int fore, back;
    const char* sgr;
  };
  for (const Row& r : {Row{10, 8, "\x1b[0;5;1;32;40m"}, Row{14, 0, "\x1b[0;1;33;40m"}, Row{7, 0, "\x1b[0;37;40m"},
                       Row{0, 7, "\x1b[0;30;47m"}, Row{4, 0, "\x1b[0;31;40m"}}) {
    recorder.bytes.clear();
    KZSETCOLOR(r.fore, r.back);
    EXPECT_EQ(recorder.bytes, r.sgr) << r.fore << "," << r.back;
  }
}

TEST_F(LocalOutput, CallerWithoutAnsiGetsNoColourNoPositionAndAFormFeed) {
  KZANSICOLOR = 0;
  UIFILL(24, 1, 25, 80, 'x', 0x1F);
  KZSETCOLOR(14, 0);
  KZGOTOXY(33, 11);
  EXPECT_EQ(recorder.bytes, "");
  KZCLRSCR();
  EXPECT_EQ(recorder.bytes, "\f");
  EXPECT_EQ(row_text(25, 33, 15), "[HOME] For Help");
}

TEST_F(LocalOutput, GotoRowFirstInTheSequence) {
  KZGOTOXY(33, 11);
  EXPECT_EQ(recorder.bytes, "\x1b[11;33H");
}

TEST_F(LocalOutput, ClearScreenSendsEraseAndHomeAndRedrawsTheStatusLine) {
  UIFILL(24, 1, 25, 80, 'x', 0x1F);
  KZCLRSCR();
  EXPECT_EQ(recorder.bytes, "\x1b[2J\x1b[H");
  EXPECT_EQ(row_text(25, 33, 15), "[HOME] For Help");
}

TEST_F(LocalOutput, BeepAndEverythingElseStayOffTheLineInALocalSession) {
  KZBEEPREMOTE();
  EXPECT_EQ(recorder.bytes, "");
}

TEST_F(LocalOutput, LocalPutsPassesBytesUnchanged) {
  LOCALPUTS("");
  EXPECT_EQ(recorder.bytes, "");
  LOCALPUTS("a\nb\x1b[0m");
  EXPECT_EQ(recorder.bytes, "a\nb\x1b[0m");
}

TEST(LocalColour, TheAnsiEmulatorAppliesSetColorToTheLocalColours) {
  FakeMachine machine;
  UIINITIALIZE();
  auto emulator = std::make_unique<KZANSIEMULATORCLASS>();
  TERMINAL = emulator.get();
  KZSETCOLOR(10, 8);
  EXPECT_EQ(KZGETFOREGROUND(), 10);
  EXPECT_EQ(KZGETBACKGROUND(), 8);
  KZANSICOLOR = 0;
  KZSETCOLOR(1, 2);
  EXPECT_EQ(KZGETFOREGROUND(), 10);
  EXPECT_EQ(KZGETBACKGROUND(), 8);
  TERMINAL = nullptr;
}

TEST(IbmToAnsi, AttributeToSgr) {
  struct Row {
    int attribute;
    const char* sgr;
  };
  for (const Row& r : {Row{0x07, "\x1b[0;37;40m"}, Row{0x8A, "\x1b[0;5;1;32;40m"}, Row{0x70, "\x1b[0;30;47m"},
                       Row{0x00, "\x1b[0;30;40m"}, Row{0x01, "\x1b[0;34;40m"}, Row{0x03, "\x1b[0;36;40m"},
                       Row{0x04, "\x1b[0;31;40m"}, Row{0x05, "\x1b[0;35;40m"}, Row{0x06, "\x1b[0;33;40m"},
                       Row{0x10, "\x1b[0;30;44m"}, Row{0x60, "\x1b[0;30;43m"}, Row{0x80, "\x1b[0;5;30;40m"},
                       Row{0x143, "\x1b[0;36;41m"}, Row{0xFF, "\x1b[0;5;1;37;47m"}}) {
    char buffer[15];
    std::memset(buffer, '?', sizeof buffer);
    EXPECT_EQ(IBMTOANSI(r.attribute, buffer), buffer);
    EXPECT_STREQ(buffer, r.sgr) << std::hex << r.attribute;
  }
}

TEST(SetTextAttribute, OneSgrParameter) {
  struct Row {
    int attribute, parameter, result;
  };
  for (const Row& r : {Row{0x1E, 31, 0x1C}, Row{0x9E, 42, 0xAE}, Row{0x1E, 4, 0x1E}, Row{0xD5, 0, 0x07},
                       Row{0x07, 1, 0x0F}, Row{0x07, 5, 0x87}, Row{0x1E, 29, 0x1E}, Row{0x1E, 38, 0x1E},
                       Row{0x1E, 48, 0x1E}, Row{0x1E, 39, 0x1E}, Row{0xFF, 30, 0xF8}, Row{0xFF, 40, 0x8F}}) {
    EXPECT_EQ(SETTEXTATTRIBUTE(r.attribute, r.parameter), r.result) << std::hex << r.attribute << " " << std::dec
                                                                      << r.parameter;
  }
  // ANSI colour order to IBM colour order, both halves.
  const int ibm[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int digit = 0; digit < 8; ++digit) {
    EXPECT_EQ(SETTEXTATTRIBUTE(0, 30 + digit), ibm[digit]);
    EXPECT_EQ(SETTEXTATTRIBUTE(0, 40 + digit), ibm[digit] << 4);
  }
}

TEST(StrChar, AppendsOneCharacterAndKeepsTheTerminator) {
  char s[8] = {'a', 'b', '\0', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(STRCHAR(s, 'c'), s);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(s[4], 'x');
  STRCHAR(s, 0);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(s[4], 'x');
  char empty[2] = {'\0', 'y'};
  STRCHAR(empty, 0xFE);
  EXPECT_STREQ(empty, "\xfe");
}

}  // namespace
