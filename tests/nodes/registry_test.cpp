// Who's online: every running door listed with what it set, a door that
// died never listed and its entry removed, names cut and cleaned, and
// entries someone else planted skipped without harm.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "tests/nodes/nodes_fixture.h"

namespace {

using nodes::OnlineEntry;
using nodes_test::InDataFolder;
using nodes_test::who;

// The result points into the list passed in, so it may be kept only while that list lives; on a
// temporary list it is good for a yes or no within the same statement.
const OnlineEntry* find(const std::vector<OnlineEntry>& online, const std::string& alias) {
  const auto at = std::find_if(online.begin(), online.end(), [&](const OnlineEntry& e) { return e.alias == alias; });
  return at == online.end() ? nullptr : &*at;
}

// The entry format's check: FNV-1a of the text before its check line.
std::string with_check(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ULL;
  // The cast keeps a byte such as 0xC4 from being sign-extended and flipping the upper bits of the
  // hash. The product is meant to wrap at 64 bits.
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  char check[32];
  std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(hash));
  return text + check;
}

// Counts whatever is in the folder, of any kind, so leftovers show up even when no listing names
// them.
std::size_t files_in(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

using Registry = InDataFolder;

TEST_F(Registry, ListsEveryDoorOnlineWithWhatItSetAndForgetsOneThatLeaves) {
  auto ada = join(who(1, "Ada"));
  auto bo = join(who(2, "Bo"));
  bo->set_activity("fighting the dragon");
  const auto online = ada->online();
  ASSERT_EQ(online.size(), 2u);
  const OnlineEntry* b = find(online, "Bo");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->node, 2);
  EXPECT_EQ(b->user_key, "key-Bo");
  EXPECT_EQ(b->board, "Quellix Test BBS");
  EXPECT_EQ(b->activity, "fighting the dragon");
  EXPECT_EQ(b->pid, getpid());
  EXPECT_LE(std::abs(b->since - static_cast<std::int64_t>(std::time(nullptr))), 5);
  EXPECT_EQ(b->id, bo->id());
  // Destroying the node is an orderly leave, unlike the killed door in the next test.
  bo.reset();
  EXPECT_EQ(ada->online().size(), 1u);
  EXPECT_EQ(files_in(path + "/nodes"), 3u);  // Ada's entry, mailbox and doorbell
}

// A real child process is needed, because SIGKILL must end the door with no destructor run and its
// files left behind.
TEST_F(Registry, ADoorKilledIsNeverListedAndItsFilesAreRemoved) {
  auto ada = join(who(1, "Ada"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    auto bo = nodes::Node::join(who(2, "Bo"), path, error);
    // Tells the parent whether the join worked. The parent blocks in read until this byte comes,
    // so it never lists before Bo is there.
    [[maybe_unused]] const ssize_t n = write(ready[1], bo ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  EXPECT_TRUE(find(ada->online(), "Bo"));
  kill(child, SIGKILL);
  // Waits until the process is really gone; listing straight after kill could still find it alive.
  waitpid(child, nullptr, 0);
  const auto online = ada->online();
  EXPECT_FALSE(find(online, "Bo"));
  EXPECT_EQ(online.size(), 1u);
  // Three files are Ada's own, so Bo's are gone. No call but the listing came between his death
  // and this count.
  EXPECT_EQ(files_in(path + "/nodes"), 3u);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(Registry, NamesAndActivityLinesAreCutTo80CharactersAndHoldNoControls) {
  struct Case {
    std::string given, listed;
  };
  const Case cases[] = {
      {std::string(100, 'a'), std::string(80, 'a')},
      {"Ada\x1b[2J\x1b[31m", "Ada?[2J?[31m"},
      {"two\nlines\r\x7f", "two?lines??"},
      {"\xc4\xb3 box \x8e", "\xc4\xb3 box \x8e"},  // code page 437 letters and lines stay
  };
  for (const Case& c : cases) {
    nodes::Identity id = who(3, c.given);
    id.user_key = c.given;
    auto node = join(id);
    node->set_activity(c.given);
    const auto online = node->online();
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].alias, c.listed);
    EXPECT_EQ(online[0].user_key, c.listed);
    EXPECT_EQ(online[0].activity, c.listed);
  }
}

TEST_F(Registry, EntriesPlantedBySomeoneElseAreSkippedWithALineAndNothingOutsideIsTouched) {
  auto ada = join(who(1, "Ada"));
  const std::string dir = path + "/nodes/";
  const std::string good = nodes::registry::encode({"", 7, 4242, "Board", "Eve", "key", "", 1});
  std::string bad_check = good;
  // Eve becomes Ave while the check line stays the one made for Eve.
  bad_check[good.find("Eve")] = 'A';
  std::string with_escape = good;
  // The check in this copy is stale now; the row that plants it cuts the check off and works out a
  // new one.
  with_escape.replace(good.find("Eve"), 3, "E\x1b[2J");
  struct Planted {
    const char* what;
    std::string name;
    std::function<void(const std::string&)> plant;
  };
  auto text = [](std::string t) { return [t](const std::string& at) { nodes_test::write_text(at, t); }; };
  // The whole entry must stay first, because the loop at the end skips index 0. It is built with
  // with_check too: if that hash differed from the real format, this entry would be refused, and
  // the escape row could then fail for its check instead of its escape.
  const Planted planted[] = {
      {"whole", "n7-1-00000000.who", text(with_check(good.substr(0, good.rfind("check "))))},
      {"cut short", "n7-1-00000001.who", text(good.substr(0, good.size() / 2))},
      {"check wrong", "n7-1-00000002.who", text(bad_check)},
      {"no entry", "n7-1-00000003.who", text(std::string(3000, '\xff'))},
      {"huge", "n7-1-00000004.who", [](const std::string& at) { ASSERT_EQ(truncate((nodes_test::write_text(at, ""), at).c_str(), 64 << 20), 0); }},
      {"fifo", "n7-1-00000005.who", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0660), 0); }},
      {"link out", "n7-1-00000006.who", [this](const std::string& at) { ASSERT_EQ(symlink(outside.c_str(), at.c_str()), 0); }},
      {"folder", "n7-1-00000007.who", [](const std::string& at) { ASSERT_EQ(mkdir(at.c_str(), 0770), 0); }},
      {"hard link out", "n7-1-00000008.who", [this](const std::string& at) { ASSERT_EQ(link(outside.c_str(), at.c_str()), 0); }},
      {"escape inside", "n7-1-00000009.who", [&](const std::string& at) {
         // A writer who knows the format and makes the check match.
         nodes_test::write_text(at, with_check(with_escape.substr(0, with_escape.rfind("check "))));
       }},
  };
  // Each looks alive: its writer holds the live byte, as a running door does.
  std::vector<int> held;
  for (const Planted& p : planted) {
    p.plant(dir + p.name);
    // O_NOFOLLOW makes the open fail on the symbolic link, and a folder cannot be opened for
    // writing, so those two go unlocked. O_NONBLOCK keeps the fifo from holding up the test.
    const int fd = open((dir + p.name).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // The descriptors stay open until the end because closing one would give up its lock, and the
    // entry would then look like that of a dead door.
    if (fd >= 0 && nodes::lock_range(fd, F_WRLCK, nodes::registry::LIVE_BYTE, 1, 0).ok()) held.push_back(fd);
  }
  testing::internal::CaptureStderr();
  const auto online = ada->online();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(online.size(), 2u);  // Ada, and the one whole entry planted
  EXPECT_TRUE(find(online, "Ada"));
  EXPECT_TRUE(find(online, "Eve"));
  // Every row but the first needs its own line naming the file, so an entry dropped in silence
  // fails here.
  for (std::size_t i = 1; i < std::size(planted); ++i) {
    const Planted& p = planted[i];
    EXPECT_NE(said.find("nodes: skipped " + dir + p.name), std::string::npos) << p.what << "\n" << said;
  }
  // The symbolic link and the hard link both lead to this file, so its text must be unchanged and,
  // below, its name still there.
  EXPECT_TRUE(outside_untouched());
  EXPECT_TRUE(std::filesystem::exists(outside));
  for (int fd : held) close(fd);
}

}  // namespace
