// The clipboard, icon files and their names.
#include "tests/emulation/rip/rip_ui_fixture.h"

namespace {

class Images : public RipUiTest {
 protected:
  void SetUp() override {
    RipUiTest::SetUp();
    folder = use_icon_folder();
    rip_line("S0105|B0A0A0J0J|c0E|X0B0B");  // 10 x 10 square of 5 with one pixel of 14
  }
  std::filesystem::path folder;
};

TEST_F(Images, CaptureWriteLoadRoundTripsByteForByte) {
  rip_line("1C0A0A0J0J0|1W0SQUARE");
  const std::vector<char> written = file_bytes(folder / "SQUARE.ICN");
  ASSERT_EQ(written.size(), rip.CLIPBOARDSIZE);
  EXPECT_EQ(std::vector<char>(rip.CLIPBOARD, rip.CLIPBOARD + rip.CLIPBOARDSIZE), written);
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(folder), {}),
            std::vector<std::filesystem::path>{folder / "SQUARE.ICN"})
      << "no temporary file is left behind";

  rip_line("*|1I1E1E00100SQUARE");
  EXPECT_EQ(px(50, 50), 5);
  EXPECT_EQ(px(51, 51), 14);
  EXPECT_EQ(px(59, 59), 5);
  EXPECT_EQ(px(60, 59), 0);
  ASSERT_NE(rip.CLIPBOARD, nullptr) << "the clipboard flag took the icon";
  rip_line("1C1E1E1N1N0");
  EXPECT_EQ(std::vector<char>(rip.CLIPBOARD, rip.CLIPBOARD + rip.CLIPBOARDSIZE), written);
}

TEST_F(Images, PasteUsesTheModeAndKeepsTheClipboard) {
  rip_line("1P00000000");
  EXPECT_EQ(px(0, 0), 0) << "nothing before a capture";
  rip_line("1C0A0A0J0J0|1P3C0A000|1P5A0A040");
  EXPECT_EQ(px(120, 10), 5);
  EXPECT_EQ(px(190, 10), 10) << "NOT_PUT";
  EXPECT_EQ(px(191, 11), 1);
  rip_line("1P3C0A00");
  rip_line("*|1P3C0A000");
  EXPECT_EQ(px(120, 10), 0) << "the window reset empties the clipboard";
}

// Only the name's own ending counts: ".ICN" elsewhere in it, as in a name
// made to leave a script behind, still gets the extension.
TEST_F(Images, TheExtensionIsAddedUnlessTheNameEndsWithItCaseSensitively) {
  rip_line("1C0A0A0J0J0");
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"PLAIN", "PLAIN.ICN"},   {"HAS.ICN", "HAS.ICN"},          {"low.icn", "low.icn.ICN"},
               {"A.ICNX", "A.ICNX.ICN"}, {"X.ICN.SH", "X.ICN.SH.ICN"}};
  for (const Case& c : cases) {
    rip_line(std::string("1W0") + c.name);
    EXPECT_TRUE(std::filesystem::exists(folder / c.file)) << c.name;
  }
}

TEST_F(Images, WrittenNamesStayInsideTheIconFolder) {
  rip_line("1C0A0A0J0J0");
  // In a RIP line a backslash is written as two.
  for (const char* name : {"..\\\\UP", "../UP", "SUB\\\\X", "SUB/X", "C:X", "A..B"})
    rip_line(std::string("1W0") + name);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) ADD_FAILURE() << entry.path();
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "UP.ICN"));
}

TEST_F(Images, WriteReplacesAnExistingFileWhateverItsCase) {
  write_file(folder / "old.icn", std::vector<char>(5000, 'x'));
  rip_line("1C0A0A0J0J0|1W0OLD");
  EXPECT_EQ(file_bytes(folder / "old.icn").size(), rip.CLIPBOARDSIZE);
  EXPECT_FALSE(std::filesystem::exists(folder / "OLD.ICN"));
}

TEST_F(Images, WrongLengthsAndAnEmptyClipboardDoNothing) {
  rip_line("1W0EMPTY|1C0A0A1313|1C0A0A0J0J00|1W0EMPTY");
  EXPECT_EQ(rip.CLIPBOARD, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  rip_line("1C0A0A0J0J0|1W0");
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a name is needed";
  rip_line("1C0000HZ9Q0");  // the whole screen needs more than 64 KB
  EXPECT_EQ(rip.CLIPBOARDSIZE, imagesize(10, 10, 19, 19));
}

TEST_F(Images, IconSizeQueries) {
  rip_line("1C0A0A0J0J0|1W0BOTH|1W0ONLY");
  std::filesystem::rename(folder / "BOTH.ICN", folder / "both.hic");
  std::filesystem::copy_file(folder / "ONLY.ICN", folder / "BOTH.ICN");
  std::filesystem::rename(folder / "ONLY.ICN", folder / "ONLY.HIC");
  struct Case {
    const char* name;
    int w, h, hot;
  } cases[] = {{"BOTH", 9, 9, 1}, {"ONLY", 0, 0, 1}, {"NONE", 0, 0, 0}};
  for (const Case& c : cases) {
    std::int16_t w = -1, h = -1, hot = -1;
    rip.GETICONPARAMETERS(c.name, w, h, hot);
    EXPECT_EQ(std::vector<int>({w, h, hot}), std::vector<int>({c.w, c.h, c.hot})) << c.name;
  }
}

// An icon file comes from anywhere; one whose header asks for more pixels
// than it holds is not drawn, and not taken onto the clipboard.
TEST_F(Images, TruncatedIconFilesAreNotDrawn) {
  rip_line("1C0A0A0J0J0|1W0WHOLE");
  std::vector<char> bytes = file_bytes(folder / "WHOLE.ICN");
  bytes.resize(bytes.size() - 10);
  write_file(folder / "CUT.ICN", bytes);
  write_file(folder / "TINY.ICN", {'\x09', '\x00'});
  rip_line("*|1I1E1E00100CUT|1I1E1E00100TINY");
  EXPECT_EQ(count(0, 0, 0, 639, 349), 640 * 350);
  EXPECT_EQ(rip.CLIPBOARD, nullptr);
}

TEST_F(Images, IconsLiveInTheIconsFolderBesideTheDoor) {
  const std::filesystem::path door = folder / "door";
  std::filesystem::create_directories(door / "icons");
  std::filesystem::copy_file(std::filesystem::path(QUELLIX_BINARY_DIR) / "ZYNRIP.FNT", door / "zynrip.fnt");
  rip_line("1C0A0A0J0J0|1W0MINE");
  std::filesystem::rename(folder / "MINE.ICN", door / "icons" / "mine.icn");
  rip.DISABLE();
  std::filesystem::current_path(door);
  rip.ENABLE();
  rip_line("1I1E1E00000Mine");
  EXPECT_EQ(px(51, 51), 14);
}

}  // namespace
