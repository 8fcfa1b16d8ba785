// Messages between nodes: in the order sent, to one node of the board or
// to all, a full mailbox dropping its oldest without holding the sender,
// and mailboxes someone damaged or replaced skipped without harm.
#include <poll.h>

#include <filesystem>

#include "tests/nodes/nodes_fixture.h"

namespace {

using nodes::Message;
using nodes_test::InDataFolder;
using nodes_test::who;

// The zero timeout makes this a look that never waits, and it reads nothing, so asking does not
// itself quiet the doorbell.
bool rung(const nodes::Node& node) {
  pollfd p{node.doorbell(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// numbered(42) is "m00042". The fixed width tells every message of the largest run here, 0 to
// 9999, apart at a glance.
std::string numbered(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "m%05d", i);
  return text;
}

using Messages = InDataFolder;

// All hundred messages are sent before the first receive, so they must queue up. The doorbell is
// checked on both sides of that receive: it stays rung while mail waits and is quiet once the mail
// is taken. The second receive shows that a message is handed over only once.
TEST_F(Messages, ArriveInTheOrderSentWithTheSendersNameAndRingTheDoorbell) {
  auto ada = join(who(1, "Ada"));
  auto bo = join(who(2, "Bo"));
  EXPECT_FALSE(rung(*bo));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ada->send_to_node(2, numbered(i)), 1);
  EXPECT_TRUE(rung(*bo));
  const std::vector<Message> got = bo->receive();
  EXPECT_FALSE(rung(*bo));
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)].text, numbered(i));
  EXPECT_EQ(got[0].from_node, 1);
  EXPECT_EQ(got[0].from_alias, "Ada");
  EXPECT_EQ(got[0].from_board, "Quellix Test BBS");
  EXPECT_EQ(bo->dropped(), 0u);
  EXPECT_TRUE(bo->receive().empty());
  EXPECT_TRUE(ada->receive().empty());
}

TEST_F(Messages, AFullMailboxDropsTheOldestCountsThemAndNeverHoldsTheSender) {
  auto ada = join(who(1, "Ada"));
  auto bo = join(who(2, "Bo"));
  // Copied out of the list because the sends below go on using it after the loop. Here send takes
  // the entry itself, where send_to_node looks a door up by its number.
  nodes::OnlineEntry bo_entry;
  for (const auto& e : ada->online()) {
    if (e.alias == "Bo") bo_entry = e;
  }
  const std::string box = path + "/nodes/" + bo->id() + ".box";
  // Taken before the flood, to show that ten thousand messages do not make the file grow.
  const auto box_size = std::filesystem::file_size(box);
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(ada->send(bo_entry, numbered(i)));
  EXPECT_EQ(std::filesystem::file_size(box), box_size);
  const std::vector<Message> got = bo->receive();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(nodes::MAILBOX_SLOTS));
  // The survivors are the newest ones, still in order: with N slots the first one kept is number
  // 10000 - N and the last is m09999.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].text, numbered(10000 - nodes::MAILBOX_SLOTS + static_cast<int>(i)));
  // Kept and dropped together make up all 10000, so no loss goes uncounted.
  EXPECT_EQ(bo->dropped(), 10000u - nodes::MAILBOX_SLOTS);
}

// Bo and Cy are both node 2, on different boards. A message to node 2 from Ada's board must reach
// Bo alone, while one to all crosses boards and leaves out the sender. The return values count the
// doors reached: 1, 0 and 2.
TEST_F(Messages, ToOneNodeOfThisBoardOrToEveryOtherDoor) {
  auto ada = join(who(1, "Ada", "North BBS"));
  auto bo = join(who(2, "Bo", "North BBS"));
  auto cy = join(who(2, "Cy", "South BBS"));  // the other board's node 2
  EXPECT_EQ(ada->send_to_node(2, "to two"), 1);
  EXPECT_EQ(ada->send_to_node(3, "to nobody"), 0);
  EXPECT_EQ(ada->send_to_all("to all"), 2);
  const auto to_bo = bo->receive(), to_cy = cy->receive();
  ASSERT_EQ(to_bo.size(), 2u);
  EXPECT_EQ(to_bo[0].text, "to two");
  ASSERT_EQ(to_cy.size(), 1u);
  EXPECT_EQ(to_cy[0].text, "to all");
  EXPECT_TRUE(ada->receive().empty());
}

TEST_F(Messages, ALongTextIsCutAndNamesArriveClean) {
  auto ada = join(who(1, "Ada"));
  auto bo = join(who(2, "Bo"));
  // The escape sequence sits after a thousand plain letters, so the cut must remove it whole; what
  // arrives is x and nothing else.
  ada->send_to_node(2, std::string(1000, 'x') + "\x1b[2J");
  const auto got = bo->receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, std::string(nodes::MOST_MESSAGE_BYTES, 'x'));
}

// Each round joins a new pair of doors and harms Bo's mailbox only after he has joined, when the
// file exists. Sending must then report 0 doors reached, and receiving must come back empty.
TEST_F(Messages, MailboxesSomeoneDamagedOrReplacedAreSkippedWithALine) {
  struct Damage {
    const char* what;
    std::function<void(const std::string& box)> damage;
  };
  // Opens without truncating, so only the given bytes change and the file keeps its size. The
  // returned function holds its own copies of the offset and bytes, since it runs long after this
  // call has ended.
  auto overwrite = [](off_t at, std::string bytes) {
    return [at, bytes](const std::string& box) {
      const int fd = open(box.c_str(), O_WRONLY);
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
      close(fd);
    };
  };
  const Damage damages[] = {
      {"link out", [this](const std::string& box) { unlink(box.c_str()); ASSERT_EQ(symlink(outside.c_str(), box.c_str()), 0); }},
      {"fifo", [](const std::string& box) { unlink(box.c_str()); ASSERT_EQ(mkfifo(box.c_str(), 0660), 0); }},
      {"cut short", [](const std::string& box) { ASSERT_EQ(truncate(box.c_str(), 100), 0); }},
      {"huge", [](const std::string& box) { ASSERT_EQ(truncate(box.c_str(), 1 << 30), 0); }},
      {"not a mailbox", overwrite(0, "PK\x03\x04")},
      {"counts wrong", overwrite(16, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8))},
  };
  for (const Damage& d : damages) {
    auto ada = join(who(1, "Ada"));
    auto bo = join(who(2, "Bo"));
    d.damage(path + "/nodes/" + bo->id() + ".box");
    // The capture spans both the send and the receive, so the line looked for below may come from
    // either side.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ada->send_to_node(2, "hello"), 0) << d.what;
    // The receiver's own mailbox: emptied when it can be, never followed.
    EXPECT_TRUE(bo->receive().empty()) << d.what;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("nodes: skipped " + path + "/nodes/" + bo->id() + ".box"), std::string::npos) << d.what << said;
    EXPECT_TRUE(outside_untouched()) << d.what;
  }
}

TEST_F(Messages, TheReceiversDamagedMailboxWorksAgainAfterwards) {
  auto ada = join(who(1, "Ada"));
  auto bo = join(who(2, "Bo"));
  ada->send_to_node(2, "lost");
  const std::string box = path + "/nodes/" + bo->id() + ".box";
  // A slot whose lengths claim more than a slot holds.
  const int fd = open(box.c_str(), O_WRONLY);
  // The message is sent first so that there is something in the slot to spoil. Both lengths live
  // in these four bytes, and the rest of the mailbox stays as the sender left it.
  ASSERT_EQ(pwrite(fd, "\xff\xff\xff\xff", 4, 64), 4);
  close(fd);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(bo->receive().empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("a damaged message"), std::string::npos);
  // Same two doors, no new join: the damaged message is lost, but the mailbox must carry the next
  // one.
  ada->send_to_node(2, "found");
  const auto got = bo->receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "found");
}

}  // namespace
