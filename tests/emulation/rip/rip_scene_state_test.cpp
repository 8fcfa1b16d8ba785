// The parser state a scene file leaves behind when the RIP line that read it
// ends.
#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

class SceneState : public RipUiTest {};

// A scene may end inside a RIP line with a backslash pending; the line feed
// that ends the reading line closes the RIP line, and the pending escape
// must not outlive it.
TEST_F(SceneState, ALineFeedAfterASceneEndingInAnEscapeLeavesNoEscapePending) {
  const std::string scene = (use_icon_folder() / "ESCAPE.RIP").string();
  write_file(scene, {'!', '|', 'c', '0', 'E', '\\'});
  rip_line("1R00000000" + scene);
  EXPECT_EQ(rip.RIPACTIVE, 0);
  EXPECT_EQ(rip.ESCAPED, 0);

  rip_line("c01");
  EXPECT_EQ(rip.CURCOLOR, 1) << "the next RIP line starts unescaped";
}

}  // namespace
