// Which files RIPscrip commands may touch on the sysop's machine: the name
// rules for scenes and icons, and what the file system adds (links out of
// the folder, FIFOs, devices, directories).
#include <sys/stat.h>

#include "emulation/rip/rip_file_names.h"
#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

TEST(RipFileNames, ScenesStayBelowTheCurrentDirectoryAndIconsInTheIconFolder) {
  const struct {
    std::string name;
    bool scene, icon;
  } cases[] = {
      {"MENU.RIP", true, true},
      {"art/MENU.RIP", true, false},
      {"art\\MENU.RIP", true, false},
      {"CONFIG.RIP", true, true},        // starts like CON, is not it
      {"COM10.RIP", true, true},         // no such device
      {std::string(79, 'A'), true, true},
      {std::string(80, 'A'), false, false},
      {"", false, false},
      {"/etc/passwd", false, false},
      {"\\ETC\\PASSWD", false, false},
      {"C:MENU.RIP", false, false},
      {"C:\\BBS\\MENU.RIP", false, false},
      {"..", false, false},
      {"../MENU.RIP", false, false},
      {"..\\..\\X", false, false},
      {"art/../../X", false, false},
      {"art//MENU.RIP", false, false},
      {"art/", false, false},
      {"NUL", false, false},
      {"con.rip", false, false},
      {"art/COM1.RIP", false, false},
      {"LPT9", false, false},
      {"CLOCK$", false, false},
      {"A\x01" "B", false, false},
      {"A\x7f" "B", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rip_scene_name_allowed(c.name.c_str()), c.scene) << "scene " << c.name;
    EXPECT_EQ(rip_icon_name_allowed(c.name.c_str()), c.icon) << "icon " << c.name;
  }
}

class RipFiles : public RipUiTest {
 protected:
  void SetUp() override {
    RipUiTest::SetUp();
    root = use_icon_folder();
    door = root / "door";
    std::filesystem::create_directories(door / "art");
    std::filesystem::create_directories(door / "ICONS");
    std::filesystem::current_path(door);
  }
  std::filesystem::path root, door;
};

// A scene that turns the drawing colour to 14: the witness that it played.
const std::vector<char> SCENE = {'!', '|', 'c', '0', 'E', '\n'};

TEST_F(RipFiles, ScenesPlayOnlyFromRegularFilesInsideTheDoorsFolder) {
  write_file(door / "art" / "GOOD.RIP", SCENE);
  write_file(root / "OUTSIDE.RIP", SCENE);
  std::filesystem::create_symlink(door / "art" / "GOOD.RIP", door / "LINK.RIP");
  std::filesystem::create_symlink(root / "OUTSIDE.RIP", door / "OUT.RIP");
  std::filesystem::create_symlink("/dev/zero", door / "ZERO.RIP");
  ASSERT_EQ(mkfifo((door / "FIFO.RIP").c_str(), 0600), 0);
  const struct {
    const char* name;  // as written in the RIP line, a backslash doubled
    bool plays;
  } cases[] = {
      {"art/GOOD.RIP", true},
      {"art\\\\good.rip", true},
      {"LINK.RIP", true},          // a link that stays inside
      {"OUT.RIP", false},          // a link out of the folder
      {"../OUTSIDE.RIP", false},
      {"ZERO.RIP", false},         // a device: endless bytes
      {"FIFO.RIP", false},         // nobody writes it: the open would wait
      {"art", false},              // a directory
  };
  for (const auto& c : cases) {
    rip_line("c07");
    rip_line(std::string("1R00000000") + c.name);
    EXPECT_EQ(rip.CURCOLOR, c.plays ? 14 : 7) << c.name;
  }
  rip_line("c07");
  rip_line("1R00000000" + (door / "art" / "GOOD.RIP").string());
  EXPECT_EQ(rip.CURCOLOR, 7) << "an absolute name, though inside";
}

// Reads stay in ICONS as writes do; a written name keeps its extension.
TEST_F(RipFiles, IconReadsStayInTheIconFolder) {
  dos_free(rip.ICONPATH);
  rip.ICONPATH = nullptr;
  rip.BUILD_ICON_PATH();
  rip_line("S0105|B0A0A0J0J|1C0A0A0J0J0|1W0SQUARE");
  ASSERT_TRUE(std::filesystem::exists(door / "ICONS" / "SQUARE.ICN"));
  std::filesystem::copy_file(door / "ICONS" / "SQUARE.ICN", door / "UP.ICN");
  std::filesystem::copy_file(door / "ICONS" / "SQUARE.ICN", root / "OUT.ICN");
  rip_line("*");
  rip_line("1I1E1E00100../UP|1I3C1E00100..\\\\UP|1I5A1E00100../../OUT");
  EXPECT_EQ(count(0, 0, 0, 639, 349), 640 * 350) << "nothing drawn";
  EXPECT_EQ(rip.CLIPBOARD, nullptr);
  std::int16_t w = -1, h = -1, hot = -1;
  rip.GETICONPARAMETERS("../UP", w, h, hot);
  EXPECT_EQ(std::vector<int>({w, h, hot}), std::vector<int>({0, 0, 0}));
  rip_line("1I1E1E00100SQUARE");
  EXPECT_EQ(px(50, 50), 5) << "the icon inside is drawn";
}

}  // namespace
