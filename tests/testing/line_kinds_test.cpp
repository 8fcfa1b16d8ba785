// The kit's caller on every kind of line a board hands over, with Quellix
// as the door: the notice on the caller's screen where the door put it, in
// its colours, and a key that ends the door with its code.
#include <gtest/gtest.h>

#include "testing/gtest.h"

namespace {

using doortest::Door;
using doortest::LineKind;

class LineKinds : public doortest::DoorTest, public ::testing::WithParamInterface<LineKind> {};

TEST_P(LineKinds, CallerSeesTheNoticeAndAKeyEndsTheDoor) {
  Door& door = start(doortest::program(QUELLIX_BINARY_DIR "/quellix").line(GetParam()));
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.wait_for_text("Press any key to return to the Quellix Test BBS..."));
  EXPECT_TRUE(doortest::RowIs(door.screen(), 9, std::string(24, ' ') + "Sorry... Jane Caller"));
  EXPECT_TRUE(doortest::CellIs(door.screen(), 9, 25, "S", 0x8A));  // blinking light green
  EXPECT_TRUE(doortest::CellIs(door.screen(), 9, 34, "J", 0x04));  // the name in red
  door.type("k");
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 'k'));
}

INSTANTIATE_TEST_SUITE_P(Every, LineKinds,
                         ::testing::Values(LineKind::raw_socket, LineKind::telnet_socket, LineKind::pty_raw,
                                           LineKind::pty_cooked, LineKind::stdio, LineKind::connect_back_tcp,
                                           LineKind::connect_back_unix, LineKind::listening_telnet,
                                           LineKind::listening_raw, LineKind::rlogin, LineKind::websocket,
                                           LineKind::web_page),
                         [](const auto& param) {
                           std::string name(doortest::line_kind_name(param.param));
                           for (char& c : name)
                             if (c == ' ' || c == '-') c = '_';
                           return name;
                         });

}  // namespace
