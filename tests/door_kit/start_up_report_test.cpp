// DOOR --diagnose: the door reads what it always reads and reports it, one
// fact a line, then "ready" and status 0; a start-up error ends the report
// as it would end the door. No session starts: the port is never opened
// and the caller is sent nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door_kit/doorkit.h"
#include "platform/machine.h"
#include "platform/uart.h"
#include "tests/support/fake_machine.h"
#include "tests/support/sized_line.h"

namespace {

using testing_support::exit_status_of;
using testing_support::FakeMachine;

bool has_line(const std::string& report, const std::string& line) {
  return ("\n" + report).find("\n" + line + "\n") != std::string::npos;
}

class StartUpReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quellix-report-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    m_.wiring.diagnosing = true;
    m_.wiring.describe_com_port = [](int port) {
      return std::vector<std::string>{"COM" + std::to_string(port) + ": the wiring's own words"};
    };
    m_.reset();
  }
  void TearDown() override {
    pc::attach_com_port(1, nullptr);
    std::filesystem::remove_all(dir_);
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  int start(const std::string& board_type, bool local = false) {
    write("door.cfg", board_type + "\r\n" + dir_.string() + "\r\nTest Board\r\nSam Sysop\r\n0\r\n0\r\nANSI\r\n");
    args_ = {"QUELLIX", (dir_ / "door.cfg").string()};
    if (local) args_.push_back("LOCAL");
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.data());
    return exit_status_of([this] { KZINITIALIZE(static_cast<int>(argv_.size()), argv_.data()); });
  }

  FakeMachine m_;
  std::filesystem::path dir_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

TEST_F(StartUpReport, ADropFileOnAWiredLineIsReadyWithoutASession) {
  std::vector<std::string> door_sys(52, "");
  door_sys[0] = "COM0:";
  door_sys[9] = "Jane Caller";
  door_sys[18] = "45";
  std::string text;
  for (const auto& line : door_sys) text += line + "\r\n";
  write("door.sys", text);
  testing_support::SizedLine line;
  line.rows = 50;
  line.columns = 132;
  pc::attach_com_port(1, &line);

  EXPECT_EQ(start("GAP"), 0);
  const std::string& report = m_.streams.output;
  for (const char* fact : {
           "configuration line 1, board type: GAP",
           "drop file, caller's name: Jane Caller",
           "drop file, COM port: 0",
           "line: the drop file says local, but COM1 is wired: a remote session on it at 38400",
           "line: COM1 at 38400 bit/s",
           "COM1: the wiring's own words",
           "caller's size: 132 x 50, from the line",
           "caller: Jane Caller (first name Jane, alias )",
           "time left: 45 minutes, from the drop file",
           "emulation: ANSI",
       }) {
    EXPECT_TRUE(has_line(report, fact)) << fact << "\n" << report;
  }
  EXPECT_TRUE(report.size() >= 6 && report.compare(report.size() - 6, 6, "ready\n") == 0) << report;
  // Nothing reached the caller, and the port was never opened.
  EXPECT_EQ(line.received, "");
  EXPECT_TRUE(line.dtr_changes.empty());
  EXPECT_EQ(TERMINAL, nullptr);
}

TEST_F(StartUpReport, BbsdevFieldsAsParsedAndTheirDeadline) {
  write("bbsdev.drp", "1.0\nlocal\n\nJane\nkey-17\n100\n40\nY\nN\n\n2026-08-29T12:30:00Z\nUTF-8\n\nB\nNight Owl\n\n"
                      "sysop\n2\nY\n");
  EXPECT_EQ(start("BBSDEV"), 0);
  const std::string& report = m_.streams.output;
  for (const char* fact : {
           "drop file line 5, user key: key-17",
           "drop file line 11, logoff time: 2026-08-29T12:30:00Z",
           "drop file line 17, access level: sysop (security level 255)",
           "line: none: a local session (no caller on a serial port)",
           "user key: key-17",
           "time left: 30 minutes, counting down to the board's logoff time 2026-08-29T12:30:00Z",
       }) {
    EXPECT_TRUE(has_line(report, fact)) << fact << "\n" << report;
  }
}

TEST_F(StartUpReport, AStartUpErrorEndsTheReportAsItWouldEndTheDoor) {
  EXPECT_EQ(start("DOOR32"), 1);
  const std::string& report = m_.streams.output;
  EXPECT_TRUE(has_line(report, "configuration line 1, board type: DOOR32")) << report;
  EXPECT_EQ(report.substr(report.rfind("\xfe")), "\xfe ERROR: " + std::string(DOORFILEPATH) + "DOOR32.SYS not found!\a\a\n");
  EXPECT_EQ(report.find("ready"), std::string::npos);
}

// The local logon asks nobody in a report.
TEST_F(StartUpReport, ALocalLogonIsReportedNotAsked) {
  EXPECT_EQ(start("GAP", true), 0);
  const std::string& report = m_.streams.output;
  EXPECT_TRUE(has_line(report, "logon: local: the door would ask the sysop's name at the console")) << report;
  EXPECT_EQ(report.find("Please enter your name"), std::string::npos);
  EXPECT_TRUE(has_line(report, "line: none: a local session (no caller on a serial port)")) << report;
}

}  // namespace
