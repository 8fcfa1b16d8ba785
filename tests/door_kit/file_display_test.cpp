// Paged text files sent to a caller on the line: where the More prompts
// fall, which answers they take, how the breakable variant stops, and files
// that cannot be shown.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/door_kit/caller_fixture.h"

namespace {

using caller_test::RemoteDoor;

const std::string PROMPT = "<N>onstop or <ENTER> for more? ";
const std::string ERASE = "\r" + std::string(PROMPT.size(), ' ') + "\r";
const std::string BREAKABLE_PROMPT = "<S>top, <N>onstop or <ENTER> for more? ";
const std::string BREAKABLE_ERASE = "\r" + std::string(BREAKABLE_PROMPT.size(), ' ') + "\r";
const std::string LIGHT_GREY = "\x1b[0;37;40m";

struct FileDisplay : RemoteDoor {
  std::filesystem::path host_file =
      std::filesystem::temp_directory_path() / ("quellix_display_" + std::to_string(getpid()) + ".txt");
  std::string dos_name;

  void SetUp() override {
    RemoteDoor::SetUp();
    KZANSICOLOR = 1;
    dos_name = host_file.string();
    for (char& c : dos_name) {
      if (c == '/') c = '\\';
    }
  }
  void TearDown() override {
    std::filesystem::remove(host_file);
    RemoteDoor::TearDown();
  }
  // Lines "line01", "line02", ... with DOS line ends.
  void write_lines(int count) {
    std::ofstream out(host_file, std::ios::binary | std::ios::trunc);
    for (int i = 1; i <= count; ++i) out << "line" << (i < 10 ? "0" : "") << i << "\r\n";
  }
  // The caller's copy of lines `first` to `last`: line feeds go out as LF CR.
  static std::string sent_lines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "line" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n\r";
    return text;
  }
};

TEST_F(FileDisplay, PromptsEvery22LinesUntilNonstopAndIgnoresOtherKeys) {
  write_lines(70);
  sysop_types(0, "x\rn");
  KZDISPLAYFILE(dos_name.c_str());
  EXPECT_EQ(line.received, sent_lines(1, 22) + PROMPT + ERASE + sent_lines(23, 44) + PROMPT + ERASE +
                               sent_lines(45, 70));
}

TEST_F(FileDisplay, BreakableAnswersStopAtThePromptWithoutLineFeedOrColour) {
  write_lines(30);
  // A space at the prompt is only an unknown answer; S stops.
  sysop_types(1, "x s");
  KZDISPLAYBREAKABLEFILE(dos_name.c_str());
  EXPECT_EQ(line.received, sent_lines(1, 22) + BREAKABLE_PROMPT + BREAKABLE_ERASE);
}

TEST_F(FileDisplay, BreakableSpaceBarStopsAtTheNextCharacterAndOtherKeysAreSwallowed) {
  write_lines(10);
  pc::bios_keyboard_push(0x2D78);  // x, waiting before the first character
  KZDISPLAYBREAKABLEFILE(dos_name.c_str());
  EXPECT_EQ(line.received, sent_lines(1, 10));
  EXPECT_EQ(UIKEYPRESSED(), 0) << "the letter was left for the door";

  line.received.clear();
  pc::bios_keyboard_push(0x3920);
  KZDISPLAYBREAKABLEFILE(dos_name.c_str());
  EXPECT_EQ(line.received, "l\n\r" + LIGHT_GREY);
}

TEST_F(FileDisplay, MissingFileShowsNothingAndRipFileIsNeverPaged) {
  KZDISPLAYFILE("C:\\NO\\SUCH\\FILE.TXT");
  KZDISPLAYBREAKABLEFILE("C:\\NO\\SUCH\\FILE.TXT");
  EXPECT_EQ(line.received, "");
  EXPECT_EQ(local_text(1), std::string(80, ' '));

  write_lines(30);
  KZDISPLAYRIPFILE(dos_name.c_str());
  EXPECT_EQ(line.received, sent_lines(1, 30));
}

}  // namespace
