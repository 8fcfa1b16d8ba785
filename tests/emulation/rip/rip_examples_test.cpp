// The example icons and the button scene that uses them.
#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

const std::filesystem::path EXAMPLES = std::filesystem::path(QUELLIX_SOURCE_DIR) / "examples";

using Examples = RipUiTest;

TEST_F(Examples, TheIconsAreWhatTheirDrawingSceneWrites) {
  const std::filesystem::path folder = use_icon_folder();
  std::filesystem::current_path(EXAMPLES);
  rip_line("1R00000000icons/draw_icons.rip");
  for (const char* name : {"OK.ICN", "EXIT.ICN", "HELP.ICN"}) {
    ASSERT_TRUE(std::filesystem::exists(EXAMPLES / "icons" / name)) << name;
    EXPECT_EQ(file_bytes(folder / name), file_bytes(EXAMPLES / "icons" / name)) << name;
  }
}

TEST_F(Examples, TheButtonSceneDrawsIconButtonsThatAnswerClicksAndKeys) {
  const std::string icons = (EXAMPLES / "icons").string() + "/";
  dos_free(rip.ICONPATH);
  rip.ICONPATH = static_cast<char*>(dos_malloc(icons.size() + 1));
  std::memcpy(rip.ICONPATH, icons.c_str(), icons.size() + 1);
  std::filesystem::current_path(EXAMPLES);
  rip_line("1R00000000rip/buttons.rip");
  ASSERT_EQ(rip.MOUSEFIELDCOUNT, 5);
  const MOUSEREGION& ok = rip.MOUSEFIELDS[0];
  EXPECT_EQ(std::vector<int>({ok.X0, ok.Y0, ok.X1, ok.Y1}), std::vector<int>({60, 70, 83, 93})) << "the icon's size";
  EXPECT_EQ(px(61, 71), 2) << "the icon's face";
  int held = -1;
  release_after([&] { held = px(61, 71); });
  click(70, 80);
  EXPECT_EQ(held, 15 - 2) << "the selected look while held";
  EXPECT_EQ(px(61, 71), 2);
  EXPECT_EQ(queued(), "Y\r");
  EXPECT_EQ(rip.CHECKFORKEYBOARDHIT('e'), -1);
  EXPECT_EQ(queued(), "Q");
  EXPECT_EQ(rip.CHECKFORKEYBOARDHIT(13), -1);
  EXPECT_EQ(queued(), "Y\r") << "the default button";
}

}  // namespace
