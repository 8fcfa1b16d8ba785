// The parser state a scene file leaves behind when the RIP line that read it
// ends.
#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

class SceneState : public RipUiTest {};

// A scene may end inside a RIP line with a backslash pending; the line feed
// that ends the reading line closes the RIP line, and the pending escape
// must not outlive it.
TEST_F(SceneState, ALineFeedAfterASceneEndingInAnEscapeLeavesNoEscapePending) {
  std::filesystem::current_path(use_icon_folder());
  write_file("ESCAPE.RIP", {'!', '|', 'c', '0', 'E', '|', '\\'});
  rip_line("1R00000000ESCAPE.RIP");
  EXPECT_EQ(rip.CURCOLOR, 14) << "the scene played";
  EXPECT_EQ(rip.RIPACTIVE, 0);
  EXPECT_EQ(rip.ESCAPED, 0);

  rip_line("c01");
  EXPECT_EQ(rip.CURCOLOR, 1) << "the next RIP line starts unescaped";
}

}  // namespace
