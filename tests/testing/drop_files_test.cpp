// Each family's drop file as the kit builds it, read by the door: the
// caller's name in the notice, and the time left and speed on the sysop's
// status line, from the fields the builder set; a BBSDEV.DRP spoilt on
// purpose, refused at the line the builder spoilt, and one on a telnet
// caller's socket wired as telnet.
#include <gtest/gtest.h>

#include <string>

#include "door_kit/doorkit.h"
#include "testing/gtest.h"

namespace {

using doortest::Board;
using doortest::DropFile;

// One line, then the next key's code.
int line_then_key_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  char line[40];
  KZGETS(line, sizeof line);
  KZPRINTF("\ngot %s\n", line);
  return KZGETCH();
}

class DropFiles : public doortest::DoorTest {};

TEST_F(DropFiles, EveryFamilyCarriesTheCallerTheTimeAndTheSpeed) {
  const struct {
    const char* what;
    DropFile drop;
    const char* name_shown;  // as the family keeps it
    const char* speed;       // BBSDEV.DRP has none: the line's default
  } cases[] = {
      {"DOOR.SYS", DropFile::door_sys(), "Ada Lovelace", "(19200)"},
      {"door.sys in lower case", DropFile::door_sys().lower_case_name(), "Ada Lovelace", "(19200)"},
      {"DORINFO1.DEF", DropFile::dorinfo1_def(), "ADA LOVELACE", "(19200)"},
      {"CALLINFO.BBS", DropFile::callinfo_bbs(), "Ada Lovelace", "(9600)"},
      {"SFDOORS.DAT", DropFile::sfdoors_dat(), "Ada Lovelace", "(19200)"},
      {"CHAIN.TXT", DropFile::chain_txt(), "Ada Lovelace", "(19200)"},
      {"ZYNBBS.SYS", DropFile::zynbbs_sys(), "Ada Lovelace", "(19200)"},
      {"PCBOARD.SYS", DropFile::pcboard_sys(), "Ada Lovelace", "(19200)"},
      {"DOOR32.SYS on descriptor 3", DropFile::door32_sys(), "Ada Lovelace", "(19200)"},
      {"BBSDEV.DRP on socket 3", DropFile::bbsdev_drp(), "Ada Lovelace", "(38400)"},
      {"BBSDEV.DRP named by BBSDEV_DRP", DropFile::bbsdev_drp().file_name("call.drp").path_in("BBSDEV_DRP"),
       "Ada Lovelace", "(38400)"},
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
    const std::string speed = c.speed;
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
                            Board::door32, Board::bbsdev}) {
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

// BBSDEV.DRP is read strictly: each way the builder spoils it is a start-up
// error at its line, before anything reaches the caller.
TEST_F(DropFiles, ASpoiltBbsdevDrpIsRefusedAtItsLine) {
  const struct {
    DropFile drop;
    const char* error;
  } cases[] = {
      {DropFile::bbsdev_drp().byte_order_mark(), "BBSDEV.DRP line 1: a byte-order mark"},
      {DropFile::bbsdev_drp().truncate_to(18), "BBSDEV.DRP line 19: the line is missing"},
      {DropFile::bbsdev_drp().no_last_line_end(), "BBSDEV.DRP line 19: the line has no end"},
      {DropFile::bbsdev_drp().logoff_at("2026-08-29T20:00:00+01:00"), "BBSDEV.DRP line 11: the logoff time must be UTC"},
      {DropFile::bbsdev_drp().logoff_at("2001-01-01T00:00:00Z"), "BBSDEV.DRP line 11: the logoff time has passed"},
      {DropFile::bbsdev_drp().ansi(true).line(8, "y"), "BBSDEV.DRP line 8: ANSI must be Y or N"},
      {DropFile::bbsdev_drp().comm("local", "3"), "BBSDEV.DRP line 3: local takes no parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    doortest::Door& door =
        start(doortest::program(QUELLIX_BINARY_DIR "/quellix").line(doortest::LineKind::raw_socket).drop(c.drop));
    EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 1));
    EXPECT_NE(door.messages().find(c.error), std::string::npos) << door.messages();
    EXPECT_EQ(door.received(), "");
  }
}

// BBSDEV.DRP's socket does not say whether it speaks telnet; on a telnet
// caller's socket the kit wires it so (DOORKIT_DOOR32_LINE=telnet), and the
// client's Enter (CR NUL) is one key.
TEST_F(DropFiles, ABbsdevSocketOnATelnetLineTakesTheClientsEnterAsOneKey) {
  doortest::Door& door = start(doortest::entry(line_then_key_door).drop(DropFile::bbsdev_drp()));
  door.type("wish\r");
  ASSERT_TRUE(door.wait_for_text("got wish"));
  door.type("q");
  EXPECT_TRUE(doortest::ExitedWith(door.wait_for_exit(), 'q'));
}

}  // namespace
