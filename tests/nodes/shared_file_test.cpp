// Shared files under locks: record updates from many processes never
// lost, only the record locked, waits that end with a timeout, a holder
// that dies letting go at once, whole files replaced at once, and names
// that are no plain file of the folder refused.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <thread>

#include "tests/nodes/nodes_fixture.h"
#include "tests/support/child_processes.h"

namespace {

using nodes::RecordFile;
using nodes::Status;
using nodes_test::InDataFolder;

// Copies the counter out with memcpy, as a byte buffer promises no alignment for a 32-bit read.
// The record must hold at least four bytes; these tests use 16.
std::uint32_t value_of(const std::vector<std::uint8_t>& record) {
  std::uint32_t v;
  std::memcpy(&v, record.data(), sizeof v);
  return v;
}

// Has the form update() calls with the record. Reading and adding both happen inside that call,
// under the lock, so two processes cannot start from the same value; true asks for the record to
// be written.
bool add_one(std::vector<std::uint8_t>& record) {
  const std::uint32_t v = value_of(record) + 1;
  std::memcpy(record.data(), &v, sizeof v);
  return true;
}

// A child that holds record 0's lock until it is killed; ready once it has it.
pid_t hold_record_zero(const std::string& path) {
  // The pipe is made before the fork so that the child can tell the parent when the lock is held.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    // The child opens the folder and file itself, so the lock belongs to this process alone and
    // ends with it.
    nodes::DataFolder folder;
    std::string error;
    folder.open(path);
    auto file = RecordFile::open(folder, "PLAYERS.DAT", 16, error);
    // The byte is sent from inside the change, which runs with the lock held, and pause() then
    // keeps the change, and so the lock, from ending.
    file->update(0, [&](std::vector<std::uint8_t>&) {
      [[maybe_unused]] const ssize_t n = write(ready[1], "!", 1);
      pause();
      return false;
    });
    _exit(0);
  }
  char c;
  // Blocks until the child's byte arrives, so a test does not start before record 0 is locked.
  [[maybe_unused]] const ssize_t n = read(ready[0], &c, 1);
  close(ready[0]);
  close(ready[1]);
  // The caller has to kill this child and wait for it.
  return child;
}

using SharedFiles = InDataFolder;

TEST_F(SharedFiles, RecordUpdatesFromManyProcessesAtOnceAreNeverLost) {
  // Record 0 is fought over by all eight processes, while records 1 to 8 each have a single
  // writer. A lost update would leave record 0 below 8 * 500 = 4000.
  ASSERT_TRUE(testing_support::run_in_processes(8, [&](int i) {
    nodes::DataFolder mine;
    std::string error;
    if (!mine.open(path).ok()) return false;
    auto file = RecordFile::open(mine, "PLAYERS.DAT", 16, error);
    for (int k = 0; k < 500; ++k) {
      if (!file || !file->update(0, add_one).ok() || !file->update(1 + i, add_one).ok()) return false;
    }
    return true;
  }));
  std::string error;
  auto file = RecordFile::open(folder, "PLAYERS.DAT", 16, error);
  ASSERT_TRUE(file) << error;
  // Nobody appended: updating an index past the end grows the file, and the highest index used is
  // 8. The exact totals below also show that new records start as zeros.
  EXPECT_EQ(file->count(), 9);
  std::vector<std::uint8_t> record;
  ASSERT_TRUE(file->read(0, record).ok());
  EXPECT_EQ(value_of(record), 4000u);
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(file->read(i, record).ok());
    EXPECT_EQ(value_of(record), 500u) << i;
  }
}

TEST_F(SharedFiles, OnlyTheRecordIsLockedAndAWaitEndsWithTimedOut) {
  const pid_t holder = hold_record_zero(path);
  ASSERT_GT(holder, 0);
  std::string error;
  auto file = RecordFile::open(folder, "PLAYERS.DAT", 16, error);
  ASSERT_TRUE(file) << error;
  // With a timeout of 0 this succeeds only if record 1 is free at once, though record 0 is held.
  // It also brings record 1 into being, which the append below relies on.
  EXPECT_TRUE(file->update(1, add_one, 0).ok());
  std::int64_t index = -1;
  std::vector<std::uint8_t> record;
  EXPECT_EQ(file->update(0, add_one, 200).status, Status::timed_out);
  EXPECT_EQ(file->read(0, record, 0).status, Status::timed_out);
  EXPECT_EQ(file->append(record, index, 0).status, Status::timed_out);  // appending locks the whole file
  kill(holder, SIGKILL);
  // Once the holder is reaped its lock is gone, so the append cannot meet it.
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(file->append(std::vector<std::uint8_t>(16, 7), index).ok());
  // Records 0 and 1 are already there, so the appended one gets index 2.
  EXPECT_EQ(index, 2);
  EXPECT_EQ(file->update(-1, add_one).status, Status::refused);
  // At 16 bytes a record this index would lie 2^44 bytes into the file; it is refused instead of
  // growing the file that far.
  EXPECT_EQ(file->update(std::int64_t{1} << 40, add_one).status, Status::refused);
}

TEST_F(SharedFiles, AHolderKilledLetsAWaitingDoorHaveTheLockAtOnce) {
  const pid_t holder = hold_record_zero(path);
  ASSERT_GT(holder, 0);
  std::string error;
  auto file = RecordFile::open(folder, "PLAYERS.DAT", 16, error);
  // The delay lets the main thread get into its wait first, so the lock is released under a waiter
  // and not before one.
  std::thread killer([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(holder, SIGKILL);
  });
  const auto start = std::chrono::steady_clock::now();
  const nodes::Result r = file->update(0, add_one, 60000);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Joined before waitpid, so the kill has been sent by the time the holder is waited for. Until
  // it is reaped its process id cannot pass to another process.
  killer.join();
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(r.ok()) << r.error;
  // Well inside the timeout: the lock came with the holder's end.
  EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST_F(SharedFiles, WholeFilesAreReplacedAtOnceAndNoUpdateIsLost) {
  // Forked before the writers start, so that its reads overlap their writes.
  const pid_t reader = fork();
  if (reader == 0) {
    // Every version a reader sees is whole: lines of "node N line K".
    nodes::DataFolder mine;
    mine.open(path);
    for (int i = 0; i < 2000; ++i) {
      std::string text;
      // The exit code tells the causes apart: 2 for a failed read, 3 for text cut off inside a
      // line. The reader may be ahead of the first write, so a file not there yet has to read as
      // ok and empty.
      if (!nodes::read_shared_file(mine, "SAVE.TXT", text).ok()) _exit(2);
      if (!text.empty() && text.back() != '\n') _exit(3);
    }
    _exit(0);
  }
  ASSERT_TRUE(testing_support::run_in_processes(6, [&](int i) {
    nodes::DataFolder mine;
    if (!mine.open(path).ok()) return false;
    for (int k = 0; k < 100; ++k) {
      // Each change adds to the text it is handed. If that text were out of date, another node's
      // line would vanish and the total would fall short of 6 * 100 = 600.
      const nodes::Result r = nodes::update_shared_file(mine, "SAVE.TXT", [&](std::string& text) {
        text += "node " + std::to_string(i) + " line " + std::to_string(k) + "\n";
        return true;
      });
      if (!r.ok()) return false;
    }
    return true;
  }));
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string text;
  ASSERT_TRUE(nodes::read_shared_file(folder, "SAVE.TXT", text).ok());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 600);
  // A change that declines writes nothing.
  ASSERT_TRUE(nodes::update_shared_file(folder, "SAVE.TXT", [](std::string& t) { t.clear(); return false; }).ok());
  ASSERT_TRUE(nodes::read_shared_file(folder, "SAVE.TXT", text).ok());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 600);
}

TEST_F(SharedFiles, AWritersLeftoverTemporaryGoesWithTheNextWriteOnceItIsOld) {
  // What a writer killed between writing and renaming leaves, and one of a
  // writer at work now; a file of another name is no temporary of this one.
  const std::string dead = path + "/.SAVE.TXT.0badf00d.tmp", live = path + "/.SAVE.TXT.00c0ffee.tmp",
                    other = path + "/.OTHER.TXT.0badf00d.tmp";
  for (const std::string& f : {dead, live, other}) nodes_test::write_text(f, "half");
  // Only two of the three files are aged, so one differs from the leftover by its age alone and
  // one by its name alone.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  std::filesystem::last_write_time(dead, old);
  std::filesystem::last_write_time(other, old);
  ASSERT_TRUE(nodes::update_shared_file(folder, "SAVE.TXT", [](std::string& t) { t = "saved\n"; return true; }).ok());
  EXPECT_FALSE(std::filesystem::exists(dead));
  // A fresh temporary may belong to a writer about to rename it, and removing it would make that
  // writer's save fail.
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(SharedFiles, NamesThatAreNoPlainFileOfTheFolderAreRefusedAndLeftAlone) {
  struct Planted {
    const char* what;
    std::function<void(const std::string&)> plant;
  };
  // Each is a trap for a plain open: a dangling link could create its target outside, a hard link
  // looks like a regular file but for its link count, and a fifo can block the opener. "huge" is 2
  // MiB.
  const Planted planted[] = {
      {"link out", [this](const std::string& at) { ASSERT_EQ(symlink(outside.c_str(), at.c_str()), 0); }},
      {"dangling link", [this](const std::string& at) { ASSERT_EQ(symlink((outside + ".new").c_str(), at.c_str()), 0); }},
      {"hard link out", [this](const std::string& at) { ASSERT_EQ(link(outside.c_str(), at.c_str()), 0); }},
      {"fifo", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0660), 0); }},
      {"huge", [](const std::string& at) { ASSERT_EQ(truncate((nodes_test::write_text(at, ""), at).c_str(), 2 << 20), 0); }},
  };
  for (const Planted& p : planted) {
    const std::string name = "SAVE.TXT";
    std::filesystem::remove(path + "/" + name);
    p.plant(path + "/" + name);
    std::string text, error;
    EXPECT_EQ(nodes::read_shared_file(folder, name, text).status, Status::refused) << p.what;
    const auto change = [](std::string& t) { t = "mine\n"; return true; };
    EXPECT_EQ(nodes::update_shared_file(folder, name, change).status, Status::refused) << p.what;
    // The size limit belongs to the functions that read a whole file; a record file is read one
    // record at a time, so nothing is claimed about it here.
    if (std::string(p.what) != "huge") {
      EXPECT_FALSE(RecordFile::open(folder, name, 16, error)) << p.what;
    }
    EXPECT_TRUE(outside_untouched()) << p.what;
    EXPECT_FALSE(std::filesystem::exists(outside + ".new")) << p.what;
    // Told to start over, the name becomes a plain file of the folder.
    testing::internal::CaptureStderr();
    // The last argument is what allows starting over; the timeout and size limit are spelled out
    // only to reach it. The same call without it was refused above.
    EXPECT_TRUE(nodes::update_shared_file(folder, name, change, 1000, nodes::MOST_SHARED_FILE_BYTES, true).ok()) << p.what;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nodes: skipped"), std::string::npos) << p.what;
    EXPECT_EQ(nodes_test::file_text(path + "/" + name), "mine\n") << p.what;
    // Checked again after the successful write: the planted name was replaced, and nothing was
    // written through it.
    EXPECT_TRUE(outside_untouched()) << p.what;
  }
  std::string error;
  EXPECT_FALSE(RecordFile::open(folder, "../escape", 16, error));
  // The change returns true, so an accepted name would have led to a write.
  EXPECT_EQ(nodes::update_shared_file(folder, "../escape", [](std::string&) { return true; }).status, Status::refused);
}

}  // namespace
