// Each family's drop file as the kit builds it, read by the door: the
// caller's name in the notice, and the time left and speed on the sysop's
// status line, from the fields the builder set.
#include <gtest/gtest.h>

#include <string>

#include "testing/gtest.h"

namespace {

using doortest::Board;
using doortest::DropFile;

class DropFiles : public doortest::DoorTest {};

TEST_F(DropFiles, EveryFamilyCarriesTheCallerTheTimeAndTheSpeed) {
  const struct {
    const char* what;
    DropFile drop;
    const char* name_shown;  // as the family keeps it
  } cases[] = {
      {"DOOR.SYS", DropFile::door_sys(), "Ada Lovelace"},
      {"door.sys in lower case", DropFile::door_sys().lower_case_name(), "Ada Lovelace"},
      {"DORINFO1.DEF", DropFile::dorinfo1_def(), "ADA LOVELACE"},
      {"CALLINFO.BBS", DropFile::callinfo_bbs().baud(9600), "Ada Lovelace"},
      {"SFDOORS.DAT", DropFile::sfdoors_dat(), "Ada Lovelace"},
      {"CHAIN.TXT", DropFile::chain_txt(), "Ada Lovelace"},
      {"ZYNBBS.SYS", DropFile::zynbbs_sys(), "Ada Lovelace"},
      {"PCBOARD.SYS", DropFile::pcboard_sys(), "Ada Lovelace"},
      {"DOOR32.SYS on descriptor 3", DropFile::door32_sys(), "Ada Lovelace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropFile drop = c.drop;
    drop.caller("Ada Lovelace").minutes(42).baud(drop.board() == Board::wc ? 9600 : 19200);
    doortest::Door& door = start(doortest::program(QUELLIX_BINARY_DIR "/quellix")
                                     .line(doortest::LineKind::raw_socket)
                                     .drop(drop));
    ASSERT_TRUE(door.wait_for_text(std::string("Sorry... ") + c.name_shown));
    doortest::Sysop& sysop = door.sysop();
    const std::string speed = drop.board() == Board::wc ? "(9600)" : "(19200)";
    EXPECT_TRUE(door.wait_until(
        [&] {
          const std::string status = sysop.status_line();
          return status.find("Time Left:  42") != std::string::npos && status.find(speed) != std::string::npos;
        },
        "42 minutes left at " + speed + " on the status line"))
        << sysop.status_line();
    door.type("k");
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 'k'));
  }
}

// A drop file may say local while the board hands the caller over on the
// line wired to COM1 (ENiGMA's COM0:, ViSiON/3's comm type 0): the line
// that is there wins, and the caller is served on it.
TEST_F(DropFiles, ALocalCallOnAWiredLineIsServedOnIt) {
  for (const Board board : {Board::gap, Board::rbbs, Board::wc, Board::sf, Board::wwiv, Board::zynbbs, Board::pcb,
                            Board::door32}) {
    const DropFile drop = DropFile::of(board).local_call().caller("Ada Lovelace");
    SCOPED_TRACE(drop.file_name());
    doortest::Door& door =
        start(doortest::program(QUELLIX_BINARY_DIR "/quellix").line(doortest::LineKind::connect_back_tcp).drop(drop));
    const char* notice = board == Board::rbbs ? "Sorry... ADA LOVELACE" : "Sorry... Ada Lovelace";
    ASSERT_TRUE(door.wait_for_text(notice));
    EXPECT_TRUE(door.sysop().wait_for_text(notice));
    door.type("l");
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 'l'));
  }
}

}  // namespace
