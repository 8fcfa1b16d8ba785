// Mouse fields, their hit test, activation with feedback, hot keys of
// buttons and the click queue.
#include "door_kit/doorkit.h"
#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

std::string mouse_field(int x0, int y0, int x1, int y1, int invert, int reset, const std::string& command) {
  return "1M00" + mega(x0) + mega(y0) + mega(x1) + mega(y1) + mega(invert, 1) + mega(reset, 1) + "00000" + command;
}

// A mouse button without decoration: flags 0x0400, and `extra` flags.
std::string button_style(int flags = 0) { return "1B0000" + mega(0) + mega(0x0400 | flags, 4) + std::string(26, '0'); }
std::string button(int x0, int y0, int x1, int y1, int hotkey, int state, const std::string& command) {
  return "1U" + mega(x0) + mega(y0) + mega(x1) + mega(y1) + mega(hotkey) + mega(state, 1) + "0<><>" + command;
}

using MouseFields = RipUiTest;

TEST_F(MouseFields, TheFirstFieldUnderThePointerWinsAndEveryEdgeCounts) {
  rip_line(mouse_field(10, 10, 50, 30, 0, 0, "A") + "|" + mouse_field(40, 20, 90, 60, 0, 0, "B"));
  struct Case {
    int x, y;
    const char* queued;
  } cases[] = {
      {10, 10, "A"}, {50, 30, "A"}, {45, 25, "A"},  // edges and the overlap belong to the first
      {51, 30, "B"}, {90, 60, "B"}, {40, 60, "B"},
      {9, 10, ""},   {10, 9, ""},   {91, 60, ""},  {90, 61, ""},
  };
  for (const Case& c : cases) {
    click(c.x, c.y);
    EXPECT_EQ(queued(), c.queued) << c.x << "," << c.y;
  }
  pc::set_pointer_state(45, 25, 2);  // only the left button selects
  rip.CHECKFORMOUSEHIT();
  EXPECT_EQ(queued(), "");
}

// A tap: press and release both reach the driver before the emulator polls.
TEST_F(MouseFields, AClickThatEndsBeforeThePollStillActivatesOnce) {
  rip_line(mouse_field(10, 10, 50, 30, 0, 0, "A"));
  pc::set_pointer_state(20, 20, 1);
  pc::set_pointer_state(20, 20, 0);
  rip.CHECKFORMOUSEHIT();
  rip.CHECKFORMOUSEHIT();
  rip.CHECKFORMOUSEHIT();
  EXPECT_EQ(queued(), "A");
}

TEST_F(MouseFields, HostCommandsQueueCaretControlsAsTyped) {
  struct Case {
    const char* command;
    std::string queued;
  } cases[] = {
      {"^M", "\r"}, {"^m", "\r"}, {"^a", "\x01"}, {"A^MB", "A\rB"}, {"^[", "\x1b"}, {"", ""}, {"X^", "X"},
  };
  for (const Case& c : cases) {
    rip_line("1K|" + mouse_field(0, 0, 20, 20, 0, 0, c.command));
    click(5, 5);
    EXPECT_EQ(queued(), c.queued) << c.command;
  }
}

TEST_F(MouseFields, TheTableHolds128FieldsUntilItIsEmptied) {
  for (const char* reset : {"1K", "*"}) {
    for (int i = 0; i < 128; ++i) rip_line(mouse_field(0, 0, 0, 0, 0, 0, "x"));
    rip_line(mouse_field(600, 300, 610, 310, 0, 0, "late"));
    EXPECT_EQ(rip.MOUSEFIELDCOUNT, 128);
    click(605, 305);
    EXPECT_EQ(queued(), "");
    rip_line(reset);
    EXPECT_EQ(rip.MOUSEFIELDCOUNT, 0);
    rip_line(mouse_field(600, 300, 610, 310, 0, 0, "late"));
    click(605, 305);
    EXPECT_EQ(queued(), "late") << "after " << reset;
    rip_line("1K");
  }
}

TEST_F(MouseFields, ShortDefinitionsAreIgnoredAndAnEmptyCommandIsAField) {
  rip_line("1M00001010000000");  // 16 characters
  EXPECT_EQ(rip.MOUSEFIELDCOUNT, 0);
  rip_line(mouse_field(0, 0, 10, 10, 0, 0, ""));
  ASSERT_EQ(rip.MOUSEFIELDCOUNT, 1);
  click(5, 5);
  EXPECT_EQ(rip.MBHIT(), 0);
}

TEST_F(MouseFields, KillDiscardsUnreadBytes) {
  rip_line(mouse_field(0, 0, 10, 10, 0, 0, "abc"));
  click(1, 1);
  EXPECT_EQ(rip.GETMB(), 'a');
  rip_line("1K");
  EXPECT_EQ(rip.MBHIT(), 0);
  click(1, 1);
  EXPECT_EQ(rip.MBHIT(), 0) << "the field went with the bytes";
}

TEST_F(MouseFields, WithoutAMouseDriverNothingIsClicked) {
  rip.DISABLE();
  pc::set_mouse_present(false);
  rip.ENABLE();
  EXPECT_EQ(rip.MOUSEPRESENT, 0);
  rip_line(mouse_field(0, 0, 10, 10, 0, 0, "x"));
  click(1, 1);
  EXPECT_EQ(rip.MBHIT(), 0);
  const int shown = pc::pointer_state().shown;
  rip.MOUSEON();
  EXPECT_EQ(pc::pointer_state().shown, shown);
}

TEST_F(MouseFields, PointerIsShownOnlyBetweenOnAndOff) {
  rip.MOUSEON();
  EXPECT_EQ(pc::pointer_state().shown, 0);
  rip.MOUSEOFF();
  EXPECT_EQ(pc::pointer_state().shown, -1);
}

TEST_F(MouseFields, QueueWrapsAndLosesEverythingWhenItCatchesUp) {
  for (int i = 0; i < 1000; ++i) rip.PUTMB('a');
  EXPECT_EQ(queued().size(), 1000u);
  for (int i = 0; i < 1023; ++i) rip.PUTMB(static_cast<std::int16_t>(0x100 + (i & 0x7F)));
  const std::string bytes = queued();
  ASSERT_EQ(bytes.size(), 1023u) << "across the end of the buffer";
  EXPECT_EQ(bytes[1000], static_cast<char>(1000 & 0x7F)) << "low byte only";
  for (int i = 0; i < 1024; ++i) rip.PUTMB('b');
  EXPECT_EQ(rip.MBHIT(), 0);
}

// Feedback: the field's area shows the complement of each pixel while the
// button is held, and comes back after.
TEST_F(MouseFields, InvertedWhileHeldThenRestored) {
  rip_line("S010C|B0A0A0F0F|" + mouse_field(10, 10, 20, 20, 1, 0, "go"));  // colour 12 square at 10-15
  int held_inside = -1, held_background = -1, held_outside = -1;
  release_after([&] {
    held_inside = px(12, 12);
    held_background = px(20, 20);
    held_outside = px(21, 20);
  });
  click(15, 15);
  EXPECT_EQ(held_inside, 15 - 12);
  EXPECT_EQ(held_background, 15);
  EXPECT_EQ(held_outside, 0);
  EXPECT_EQ(px(12, 12), 12);
  EXPECT_EQ(px(20, 20), 0);
  EXPECT_EQ(queued(), "go") << "queued once, before the feedback";
  EXPECT_EQ(pc::pointer_state().shown, -1) << "shows and hides are paired";
  viewporttype v;
  getviewsettings(&v);
  EXPECT_EQ(v.right, 639);
  EXPECT_EQ(v.bottom, 8 * 43 - 1) << "the text window is the viewport again";
}

TEST_F(MouseFields, WithoutFeedbackAHeldButtonRepeatsTheCommand) {
  rip_line(mouse_field(0, 0, 10, 10, 0, 0, "r"));
  pc::set_pointer_state(5, 5, 1);
  rip.CHECKFORMOUSEHIT();
  rip.CHECKFORMOUSEHIT();
  EXPECT_EQ(queued(), "rr");
}

TEST_F(MouseFields, ResetScreenClearsAndRestartsTheTextWindowButKeepsFields) {
  rip_line("1K|w00001010000|S010C|B00006363|" + mouse_field(0, 0, 99, 99, 0, 1, "x"));
  send("abc");
  click(50, 50);
  EXPECT_EQ(count(0, 0, 0, 639, 349), 640 * 350);
  EXPECT_EQ(rip.TEXTCOLUMN, 0);
  EXPECT_EQ(rip.TEXTRIGHT, 79);
  EXPECT_EQ(rip.TEXTBOTTOM, 42);
  EXPECT_EQ(rip.MOUSEFIELDCOUNT, 1);
  EXPECT_EQ(queued(), "x");
  click(50, 50);
  EXPECT_EQ(queued(), "x") << "still clickable";
}

// Hot keys of buttons, in table order: any-key 255, Enter for a default
// button, then the key itself by its low byte, letters without case.
TEST_F(MouseFields, HotKeysActivateTheFirstButtonThatQualifies) {
  rip_line(mouse_field(0, 0, 5, 5, 0, 0, "plain") + "|" + button_style() + "|" +
           button(10, 10, 20, 20, 'Q', 0, "Q!") + "|" + button(30, 10, 40, 20, 0, 2, "ENTER") + "|" +
           button(50, 10, 60, 20, 'k', 0, "") + "|" + button(70, 10, 80, 20, 255, 0, "ANY"));
  struct Case {
    int key;
    const char* queued;
  } cases[] = {
      {'q', "Q!"}, {'Q', "Q!"}, {0x100 + 'Q', "Q!"}, {13, "ENTER"}, {'K', ""}, {'x', "ANY"}, {0x148, "ANY"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rip.CHECKFORKEYBOARDHIT(static_cast<std::int16_t>(c.key)), -1) << c.key;
    EXPECT_EQ(queued(), c.queued) << c.key;
  }
}

TEST_F(MouseFields, KeysNoButtonTakesAreReturned) {
  rip_line(button_style() + "|" + button(10, 10, 20, 20, 'Q', 0, "Q!") + "|1B0000000000" +
           std::string(26, '0') + "|" + button(30, 10, 40, 20, 'Z', 0, "unlisted"));
  for (int key : {int{'z'}, 13, int{'a'}, 0x152})
    EXPECT_EQ(rip.CHECKFORKEYBOARDHIT(static_cast<std::int16_t>(key)), key);
  EXPECT_EQ(rip.MBHIT(), 0);
}

// The whole way: a click fed to the platform's mouse driver reaches the door
// as typed bytes, one per KZGETCH.
TEST_F(MouseFields, AClickReachesKzgetchOneBytePerCall) {
  TERMINAL = &rip;
  KZMINUTESLEFT = 60;
  RECORD_LOGON_TIME();
  rip_line(mouse_field(100, 100, 140, 120, 0, 0, "hi^M"));
  pc::set_pointer_state(120, 110, 1);
  EXPECT_EQ(KZGETCH(), 'h');
  pc::set_pointer_state(120, 110, 0);
  EXPECT_EQ(KZGETCH(), 'i');
  EXPECT_EQ(KZGETCH(), 13);
  EXPECT_EQ(rip.MBHIT(), 0);
  EXPECT_EQ(pc::pointer_state().shown, -1) << "the pointer is hidden again once a key is returned";

  rip_line(button_style() + "|" + button(10, 10, 20, 20, 'G', 0, "ok"));
  machine.type_text("g");
  EXPECT_EQ(KZGETCH(), 'o') << "the hot key's command, not the key";
  EXPECT_EQ(KZGETCH(), 'k');
  TERMINAL = nullptr;
}

}  // namespace
