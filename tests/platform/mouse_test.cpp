#include <gtest/gtest.h>

#include "platform/pointer.h"
#include "tests/support/fake_machine.h"

using testing_support::mouse_call;

TEST(MouseDriver, ResetReportsPresenceAndButtons) {
  testing_support::FakeMachine machine;  // the reset installs the driver
  REGS r = mouse_call(0);
  EXPECT_EQ(r.x.ax, 0xFFFF);
  EXPECT_EQ(r.x.bx, 2);

  pc::set_mouse_present(false);
  r = mouse_call(0);
  EXPECT_EQ(r.x.ax, 0);
}

TEST(MouseDriver, ReadReturnsTheFedStateAndShowHideCount) {
  testing_support::FakeMachine machine;
  mouse_call(0);
  EXPECT_EQ(pc::pointer_state().shown, -1);
  mouse_call(1);
  EXPECT_EQ(pc::pointer_state().shown, 0);
  mouse_call(1);
  EXPECT_EQ(pc::pointer_state().shown, 0) << "show never goes past visible";
  mouse_call(2);
  mouse_call(2);
  EXPECT_EQ(pc::pointer_state().shown, -2);

  pc::set_pointer_state(639, 349, 3);
  REGS r = mouse_call(3);
  EXPECT_EQ(r.x.bx, 3);
  EXPECT_EQ(r.x.cx, 639);
  EXPECT_EQ(r.x.dx, 349);
}

// A press and release fed between two reads (a quick click) are both seen,
// in order; moves only update the latest position and never queue.
TEST(MouseDriver, EveryButtonChangeIsReadOnceInOrder) {
  testing_support::FakeMachine machine;
  mouse_call(0);
  pc::set_pointer_state(10, 20, 1);
  pc::set_pointer_state(12, 22, 1);
  pc::set_pointer_state(12, 22, 0);
  pc::set_pointer_state(30, 40, 0);
  pc::set_pointer_state(30, 40, 2);
  const struct {
    int buttons, x, y;
  } reads[] = {{1, 12, 22}, {0, 30, 40}, {2, 30, 40}, {2, 30, 40}};
  EXPECT_TRUE(pc::pointer_changes_unread()) << "idle waits end at once meanwhile";
  for (const auto& expected : reads) {
    REGS r = mouse_call(3);
    EXPECT_EQ(r.x.bx, expected.buttons);
    EXPECT_EQ(r.x.cx, expected.x);
    EXPECT_EQ(r.x.dx, expected.y);
  }
  EXPECT_FALSE(pc::pointer_changes_unread());
  pc::set_pointer_state(50, 60, 0);
  pc::set_pointer_state(50, 60, 1);
  mouse_call(0);
  EXPECT_EQ(mouse_call(3).x.bx, 1) << "a reset skips to the buttons as they are now";
  EXPECT_EQ(mouse_call(3).x.bx, 1);
}
