// The configuration file reader: every failure message byte for byte, the
// line rules, and the local logon.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "door_kit/doorkit.h"
#include "platform/devices.h"
#include "tests/support/fake_machine.h"

using testing_support::exit_status_of;
using testing_support::FakeMachine;

namespace {

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("quellix-cfg-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes the file and runs the reader with `args` after the program name;
  // "{cfg}" in an argument stands for the file's path. Returns the status.
  int run(const std::string& content, std::vector<std::string> args, const std::string& keys = "") {
    std::ofstream(dir / "door.cfg", std::ios::binary) << content;
    storage.clear();
    storage.push_back("QUELLIX");
    for (auto& a : args) {
      auto at = a.find("{cfg}");
      if (at != std::string::npos) a.replace(at, 5, (dir / "door.cfg").string());
      storage.push_back(a);
    }
    argv.clear();
    for (auto& s : storage) argv.push_back(s.data());
    KZ_ARGC = static_cast<int>(argv.size());
    KZ_ARGV = argv.data();
    m.type_text(keys);
    pc::set_keyboard_input_ended(true);
    return exit_status_of([] { READ_CONFIG_FILE(); });
  }
  std::string upper_path() {
    std::string s = (dir / "door.cfg").string();
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  FakeMachine m;
  std::filesystem::path dir;
  std::vector<std::string> storage;
  std::vector<char*> argv;
};

const std::string kLocal = "GAP\nC:\\BBS\nThe Board\nThe Sysop\n38400\n0\nANSI\n";

TEST_F(ConfigFile, FailureMessages) {
  struct Case {
    std::string content;
    std::vector<std::string> args;
    std::string message;  // "{path}" is the upper-cased file name
  };
  const Case cases[] = {
      {kLocal, {}, "\xfe ERROR: Config file name not specified on command line!\a\a\n"},
      {kLocal, {"{cfg}.missing"}, "\xfe ERROR: Unable to open file: {path}.MISSING!\a\a\n"},
      {"GAP\nC:\\BBS\nB\nS\n0\n0\n", {"{cfg}", "LOCAL"}, "\xfe Error reading file: {path}!\n\a\a"},
      {"", {"{cfg}"}, "\xfe Error reading file: {path}!\n\a\a"},
      {"GAP\nC:\\BBS\nB\nS\n0\nFOSSIL\nANSI\n", {"{cfg}", "LOCAL"}, "\xfe ERROR: FOSSIL driver not present!\a\a\n"},
      {"GAP\nC:\\BBS\nB\nS\n0\n16\nANSI\n", {"{cfg}", "LOCAL"}, "\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n"},
      {"GAP\nC:\\BBS\nB\nS\n0\n-1\nANSI\n", {"{cfg}"}, "\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n"},
      {"Maximus\nC:\\BBS\nB\nS\n0\n0\nANSI\n", {"{cfg}"}, "\xfe Invalid BBS type MAXIMUS!\a\a\n"},
  };
  for (const auto& c : cases) {
    m.reset();
    std::string want = c.message;
    auto at = want.find("{path}");
    if (at != std::string::npos) want.replace(at, 6, upper_path());
    EXPECT_EQ(run(c.content, c.args), 1) << c.message;
    EXPECT_EQ(m.streams.output, want);
  }
}

// A remote session on a port the PC does not have would never answer the
// caller: it ends at start-up instead. Port 0 is a local session.
TEST_F(ConfigFile, ARemoteSessionOnAPortOutsideOneToFourIsAnError) {
  const std::filesystem::path examples = QUELLIX_SOURCE_DIR "/examples";
  std::ifstream door_sys_file(examples / "remote" / "DOOR.SYS", std::ios::binary);
  std::string door_sys((std::istreambuf_iterator<char>(door_sys_file)), std::istreambuf_iterator<char>());
  door_sys.erase(0, door_sys.find('\r'));
  const std::string pcboard_folder = (examples / "dropfiles" / "pcb").string();
  std::ifstream pcboard_file(pcboard_folder + "/PCBOARD.SYS", std::ios::binary);
  std::string pcboard((std::istreambuf_iterator<char>(pcboard_file)), std::istreambuf_iterator<char>());
  pcboard[125] = '\xff';
  std::filesystem::copy_file(pcboard_folder + "/USERS", dir / "USERS");
  const struct {
    std::string type, file, content;
    int status;  // -1: the reader returns
    std::string message;
  } cases[] = {
      {"GAP", "DOOR.SYS", "COM99:" + door_sys, 1, "\xfe ERROR: Invalid serial port COM99!\a\a\n"},
      {"GAP", "DOOR.SYS", "COM5:" + door_sys, 1, "\xfe ERROR: Invalid serial port COM5!\a\a\n"},
      {"GAP", "DOOR.SYS", "COM4:" + door_sys, -1, ""},
      {"GAP", "DOOR.SYS", "COM0:" + door_sys, -1, ""},
      {"PCB", "PCBOARD.SYS", pcboard, 1, "\xfe ERROR: Invalid serial port COM-49!\a\a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 6));
    m.reset();
    std::ofstream(dir / c.file, std::ios::binary) << c.content;
    EXPECT_EQ(run(c.type + "\n" + dir.string() + "\nB\nS\n0\n0\nANSI\n", {"{cfg}"}), c.status);
    EXPECT_EQ(m.streams.output, c.message);
  }
}

TEST_F(ConfigFile, LinesAreTrimmedAndConverted) {
  EXPECT_EQ(run("  gap  \r\n  \\bbs\\node1 \r\n My Board\r\nSysop Name\r\n19200 baud\r\n15\r\nFULLRIP\r\nextra\r\n",
                {"{cfg}", "local"}, "Jane Doe\r"),
            -1);
  EXPECT_STREQ(DOORFILEPATH, "\\bbs\\node1");  // left as read for a local logon
  EXPECT_STREQ(KZBBSNAME, "My Board");
  EXPECT_STREQ(KZSYSOPNAME, "Sysop Name");
  EXPECT_EQ(KZLOCKEDBAUDRATE, 19200);
  EXPECT_EQ(KZNONSTANDARDIRQ, 15);
  EXPECT_EQ(KZEMULATORTYPE, 2);
  EXPECT_STREQ(KZUSERNAME, "Jane Doe");
  EXPECT_STREQ(KZALIAS, "Jane Doe");
  EXPECT_EQ(KZBAUDRATE, 0);
  EXPECT_EQ(KZMINUTESLEFT, 60);
  EXPECT_STREQ(storage[2].c_str(), "LOCAL");  // upper-cased in place
}

TEST_F(ConfigFile, KeywordsAreCaseSensitiveWhereTheyShouldBe) {
  EXPECT_EQ(run("GAP\nC:\\BBS\nB\nS\n0\nfossil\nrip\n", {"{cfg}", "LOCAL"}, "x\r"), -1);
  EXPECT_EQ(KZFOSSIL, 0);
  EXPECT_EQ(KZNONSTANDARDIRQ, 0);
  EXPECT_EQ(KZEMULATORTYPE, 0);
}

TEST_F(ConfigFile, LocalLogonAsksAgainWhileTheNameIsEmpty) {
  EXPECT_EQ(run(kLocal, {"{cfg}", "LOCAL"}, "\r\rJohn Smith\r"), -1);
  EXPECT_EQ(m.streams.output,
            "\xfe Local Logon\n\xfe Please enter your name: \xfe Please enter your name: "
            "\xfe Please enter your name: ");
  EXPECT_STREQ(KZUSERNAME, "John Smith");
}

TEST_F(ConfigFile, LocalLogonAtEndOfInputEndsTheProgram) {
  EXPECT_EQ(run(kLocal, {"{cfg}", "LOCAL"}, ""), 1);
}

TEST_F(ConfigFile, OverlongValuesAreCutToEighty) {
  std::string longname(200, 'n');
  EXPECT_EQ(run("GAP\n" + std::string(120, 'p') + "\n" + longname + "\nS\n0\n0\nANSI\n", {"{cfg}", "LOCAL"},
                std::string(100, 'u') + "\r"),
            -1);
  EXPECT_EQ(std::string(KZBBSNAME), std::string(80, 'n'));
  EXPECT_EQ(std::string(DOORFILEPATH), std::string(80, 'p'));
  EXPECT_EQ(std::string(KZUSERNAME), std::string(80, 'u'));
}

TEST_F(ConfigFile, DropFilePathGetsItsBackslashAndUpperCase) {
  // The reader for DOOR.SYS then looks in the root for an empty path; the
  // missing file ends the program, after the path was prepared.
  run("gap\n\nB\nS\n0\n0\nANSI\n", {"{cfg}"});
  EXPECT_STREQ(DOORFILEPATH, "\\");
  run("gap\nc:\\bbs\\node1\nB\nS\n0\n0\nANSI\n", {"{cfg}"});
  EXPECT_STREQ(DOORFILEPATH, "C:\\BBS\\NODE1\\");
  run("gap\n" + std::string(80, 'q') + "\nB\nS\n0\n0\nANSI\n", {"{cfg}"});
  EXPECT_EQ(std::string(DOORFILEPATH), std::string(79, 'Q') + "\\");
}

TEST(GetLine, SplitsLongLinesAndTrimsOnlySpaces) {
  FakeMachine m;
  auto path = std::filesystem::temp_directory_path() / ("quellix-getline-" + std::to_string(getpid()));
  std::ofstream(path, std::ios::binary) << std::string(300, 'a') << "\n\t x \t \n   \n";
  DOSFILE* f = dos_fopen(path.string().c_str(), "rt");
  ASSERT_NE(f, nullptr);
  char buffer[256];
  ASSERT_NE(GET_LINE(f, buffer, 256), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(255, 'a'));
  ASSERT_NE(GET_LINE(f, buffer, 256), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(45, 'a'));
  ASSERT_NE(GET_LINE(f, buffer, 256), nullptr);
  EXPECT_STREQ(buffer, "\t x \t");
  ASSERT_NE(GET_LINE(f, buffer, 256), nullptr);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GET_LINE(f, buffer, 256), nullptr);
  dos_fclose(f);
  std::filesystem::remove(path);
}

}  // namespace
