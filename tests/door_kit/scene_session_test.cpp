// A RIPscrip scene playing on the sysop's screen when the caller hangs up:
// the session ends there, as it would while the door waits.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "emulation/rip/rip_emulator.h"
#include "tests/door_kit/caller_fixture.h"

namespace {

using caller_test::RemoteDoor;

TEST_F(RemoteDoor, HangingUpDuringALongSceneEndsTheSessionWithZero) {
  const std::string folder = testing::TempDir() + "quellix_scene_session_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(QUELLIX_BINARY_DIR);
  RIPEMULATORCLASS rip;
  rip.ENABLE();
  TERMINAL = &rip;
  emulator_watchdog = END_IF_CARRIER_LOST;  // as start-up sets it
  std::filesystem::current_path(folder);
  std::ofstream(folder + "/LONG.RIP") << std::string(300000, 'x');

  line.dcd = false;
  EXPECT_EQ(testing_support::exit_status_of([] { LOCALPUTS("!|1R00000000LONG.RIP\n"); }), 0);

  emulator_watchdog = nullptr;
  TERMINAL = nullptr;
  rip.DISABLE();
  std::filesystem::current_path(QUELLIX_BINARY_DIR);
  std::filesystem::remove_all(folder);
}

}  // namespace
