// Where a door offers its sysop console: its socket's name, and the folder
// it picks among the shared one and its own private ones.
#include "host/presenters/sysop_sockets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(SysopSockets, OnlyADoorsOwnNameIsASocketName) {
  const struct {
    const char* name;
    bool door;
    int node;
    long pid;
  } cases[] = {
      {"node1-4711.sock", true, 1, 4711},   {"node0-2.sock", true, 0, 2},
      {"node12-999999999.sock", true, 12, 999999999},
      {"node1-0.sock", false, 0, 0},        {"node-4711.sock", false, 0, 0},
      {"node1-.sock", false, 0, 0},         {"node1-4711.sock.old", false, 0, 0},
      {"node1-47x1.sock", false, 0, 0},     {"node123456-1.sock", false, 0, 0},
      {"node1-1234567890.sock", false, 0, 0}, {".node1-4711.sock", false, 0, 0},
  };
  for (const auto& c : cases) {
    int node = 0;
    long pid = 0;
    EXPECT_EQ(host::parse_socket_name(c.name, node, pid), c.door) << c.name;
    if (!c.door) continue;
    EXPECT_EQ(node, c.node) << c.name;
    EXPECT_EQ(pid, c.pid) << c.name;
  }
}

// A shared folder counts only when it is root's and sticky; the door's
// folder in it is its own and closed to all but the sysop group. Without
// one the door keeps to its runtime folder, made 0700.
TEST(SysopSockets, TheSharedFolderOnlyWhenMadeForSharing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a root-owned shared folder";
  namespace fs = std::filesystem;
  const std::string root = testing::TempDir() + "sysop_places_" + std::to_string(getpid());
  const std::string shared = root + "/shared", runtime = root + "/run";
  ASSERT_TRUE(fs::create_directories(shared));
  ASSERT_TRUE(fs::create_directories(runtime));
  host::SysopPlaces places;
  places.shared_folder = shared;
  places.group = "no-such-group-here";
  places.runtime_folder = runtime;
  host::set_sysop_places(places);

  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  EXPECT_EQ(host::sysop_socket_folder(), runtime + "/quellix") << "not sticky: anyone could take folders out";
  struct stat st {};
  ASSERT_EQ(stat((runtime + "/quellix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string mine = shared + "/" + std::to_string(geteuid());
  EXPECT_EQ(host::sysop_socket_folder(), mine);
  ASSERT_EQ(stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "no sysop group: nobody else looks in";
  ASSERT_EQ(chmod(mine.c_str(), 0777), 0);
  EXPECT_EQ(host::sysop_socket_folder(), mine);
  ASSERT_EQ(stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "opened by a careless hand, closed again";

  // A link in the shared folder where this user's folder would be is not it.
  fs::remove_all(mine);
  ASSERT_EQ(symlink(runtime.c_str(), mine.c_str()), 0);
  EXPECT_EQ(host::sysop_socket_folder(), runtime + "/quellix");
  host::set_sysop_places({});
  fs::remove_all(root);
}

}  // namespace
