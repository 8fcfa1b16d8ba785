// Score tables: each caller's best, the best kept, the bulletin a door
// shows, JSON out and in (a hub merging boards), and tables or JSON someone
// damaged read without harm.
#include <filesystem>

#include "tests/nodes/nodes_fixture.h"

namespace {

using nodes::Score;
using nodes::ScoreTable;
using nodes::Status;
using nodes_test::InDataFolder;

using Scores = InDataFolder;

// Reduces a table to alias and score in the order top() gives, so one equality checks who is kept
// and in what rank.
std::vector<std::pair<std::string, std::int64_t>> ranking(const ScoreTable& table) {
  std::vector<std::pair<std::string, std::int64_t>> r;
  for (const Score& s : table.top()) r.emplace_back(s.alias, s.score);
  return r;
}

TEST_F(Scores, EachCallersBestAndTheBestOfThemAreKept) {
  struct Case {
    const char* what;
    // The key tells callers apart and the alias is only the shown name: key "a" sent as "Ada" with
    // 5 and then as "Ada L." with 50 leaves one entry.
    std::vector<std::tuple<std::string, std::string, std::int64_t>> submitted;  // key, alias, score
    std::vector<std::pair<std::string, std::int64_t>> kept;
  };
  const Case cases[] = {
      {"best first", {{"a", "Ada", 10}, {"b", "Bo", 30}, {"c", "Cy", 20}}, {{"Bo", 30}, {"Cy", 20}, {"Ada", 10}}},
      {"only three", {{"a", "Ada", 10}, {"b", "Bo", 30}, {"c", "Cy", 20}, {"d", "Di", 40}}, {{"Di", 40}, {"Bo", 30}, {"Cy", 20}}},
      {"a worse score of one's own changes nothing", {{"a", "Ada", 50}, {"a", "Ada", 5}}, {{"Ada", 50}}},
      {"a better one replaces it, with the new alias", {{"a", "Ada", 5}, {"a", "Ada L.", 50}}, {{"Ada L.", 50}}},
      {"a tie goes to the earlier", {{"a", "Ada", 7}, {"b", "Bo", 7}}, {{"Ada", 7}, {"Bo", 7}}},
      {"negative scores", {{"a", "Ada", -5}, {"b", "Bo", -1}}, {{"Bo", -1}, {"Ada", -5}}},
      {"below the three: dropped", {{"a", "Ada", 3}, {"b", "Bo", 2}, {"c", "Cy", 1}, {"d", "Di", 0}}, {{"Ada", 3}, {"Bo", 2}, {"Cy", 1}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // All cases share the folder, so each takes a table name of its own (t0, t1, ...) to start
    // empty. The 3 is the most entries kept: in "only three" Di's 40 pushes out Ada's 10.
    ScoreTable table(folder, "t" + std::to_string(n++), 3);
    for (const auto& [key, alias, score] : c.submitted) ASSERT_TRUE(table.submit(key, alias, score).ok()) << c.what;
    EXPECT_EQ(ranking(table), c.kept) << c.what;
    // Counts accepted submissions, not entries: "below the three: dropped" keeps three but counts
    // four, and a worse score of one's own counts too.
    EXPECT_EQ(table.submitted(), c.submitted.size()) << c.what;
    EXPECT_EQ(table.top(1).size(), 1u) << c.what;
  }
  // Constructing a table with a name that leaves the folder reports nothing; the refusal comes as
  // the status of submit().
  ScoreTable table(folder, "../up");
  EXPECT_EQ(table.submit("a", "Ada", 1).status, Status::refused);
  // "t0" is a name the first case used with success, so only the empty key can be the cause here.
  EXPECT_EQ(ScoreTable(folder, "t0").submit("", "Ada", 1).status, Status::refused);
}

TEST_F(Scores, TheBulletinListsTheTableBestFirstAsAnsi) {
  ScoreTable table(folder, "dragon", 5);
  // The lower score goes in first, so the order found below comes from ranking and not from
  // arrival.
  table.submit("b", "Bo", 1200);
  table.submit("a", "Ada", 99000);
  ASSERT_TRUE(table.write_bulletin("DRAGON.ANS", "Dragon Slayers").ok());
  const std::string art = nodes_test::file_text(path + "/DRAGON.ANS");
  const auto title = art.find("Dragon Slayers"), ada = art.find("Ada"), bo = art.find("Bo");
  // These must precede the comparisons: npos is the largest size_t, so a missing "Bo" would
  // otherwise pass as coming after "Ada".
  ASSERT_NE(title, std::string::npos);
  ASSERT_NE(ada, std::string::npos);
  ASSERT_NE(bo, std::string::npos);
  EXPECT_LT(title, ada);
  EXPECT_LT(ada, bo);
  EXPECT_NE(art.find("99000\r\n"), std::string::npos);
  // Ending on the colour reset keeps the bulletin's colours from running into whatever the caller
  // sees next.
  EXPECT_EQ(art.substr(art.size() - 4), "\x1b[0m");
  // Every line fits the caller's 80 columns without wrapping.
  std::size_t from = 0;
  for (std::size_t end; (end = art.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::string visible;
    for (std::size_t i = from; i < end; ++i) {
      // Colour sequences take up no column. The inner loop stops on the 'm' and the outer ++i
      // steps over it, so "\x1b[0mAda" counts as 3.
      if (art[i] == '\x1b') {
        while (i < end && art[i] != 'm') ++i;
      } else {
        visible += art[i];
      }
    }
    // The limit is 79 because a character in column 80 makes many terminals wrap, and the line's
    // own CR LF would then add an empty row.
    EXPECT_LE(visible.size(), 79u) << visible;
  }
}

TEST_F(Scores, JsonCarriesTheTableToAnotherBoardWhereTablesMerge) {
  ScoreTable here(folder, "dragon");
  // The literal is split because 'd' and 'a' are hex digits and would be taken into the \x escape.
  here.submit("key-ada", "\x8e" "da", 500);  // code page 437's A with diaeresis
  here.submit("key-bo", "Bo \"the\" \\ Brave", 300);
  const std::string json = here.export_json();
  // Byte 0x8E is U+00C4, which is C3 84 in UTF-8: the export converts the text instead of copying
  // its bytes.
  EXPECT_NE(json.find("\"alias\":\"\xc3\x84" "da\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"alias\":\"Bo \\\"the\\\" \\\\ Brave\""), std::string::npos) << json;

  nodes::DataFolder hub_folder;
  std::filesystem::create_directory(path + "/hub");
  ASSERT_TRUE(hub_folder.open(path + "/hub").ok());
  ScoreTable hub(hub_folder, "dragon");
  hub.submit("key-bo", "Bo", 800);    // Bo did better on the hub's board
  hub.submit("key-cy", "Cy", 100);
  // Entries merge by key. The hub's 800 for key-bo beats the incoming 300 and keeps its alias
  // "Bo", key-ada is new, and key-cy stays as it was.
  ASSERT_TRUE(hub.import_json(json).ok());
  EXPECT_EQ(ranking(hub), (std::vector<std::pair<std::string, std::int64_t>>{{"Bo", 800}, {"\x8e" "da", 500}, {"Cy", 100}}));
  // And back: both boards end with the same table.
  ASSERT_TRUE(here.import_json(hub.export_json()).ok());
  EXPECT_EQ(here.top(), hub.top());
  // A hub's own UTF-8, escaped and raw: what code page 437 has, '?' for the
  // rest and for what is not UTF-8 (a lone 0xFF, a character cut short).
  const std::string alias = R"(\u2550\u00e9)" "\xe2\x94\x82" "\xff" "\xe4\xb8" R"(\u4e2d)";
  ASSERT_TRUE(here.import_json(R"({"format":"quellix-scores","scores":[{"score":1,"when":1,"key":"k","alias":")" + alias +
                               R"("}]})")
                  .ok());
  // Its score of 1 is below the others, so the imported entry is the last one.
  EXPECT_EQ(here.top().back().alias, "\xcd\x82\xb3???");
}

TEST_F(Scores, BadJsonIsRefusedOrItsBadEntriesSkipped) {
  ScoreTable table(folder, "dragon");
  table.submit("a", "Ada", 10);
  const std::string entry = R"({"score":5,"when":1,"key":"k","alias":"Al"})";
  auto doc = [](const std::string& scores) { return R"({"format":"quellix-scores","scores":[)" + scores + "]}"; };
  struct Case {
    const char* what;
    std::string json;
    Status status;
    // Counts Ada's entry, submitted before the import: 1 means nothing was taken in, 2 that only
    // "Al" was.
    std::size_t kept;
  };
  // A fault in the document refuses all of it, while an entry with unusable values is skipped and
  // the good one after it still counts. "huge" is valid JSON followed by 2 MiB of spaces, so its
  // size alone is what refuses it.
  const Case cases[] = {
      {"whole", doc(entry), Status::done, 2},
      {"cut short", doc(entry).substr(0, 30), Status::refused, 1},
      {"nested deep", std::string(5000, '[') + std::string(5000, ']'), Status::refused, 1},
      {"huge", doc(entry) + std::string(2 << 20, ' '), Status::refused, 1},
      {"not ours", R"({"format":"other","scores":[]})", Status::refused, 1},
      {"not an object", "[1,2,3]", Status::refused, 1},
      {"trailing bytes", doc(entry) + "x", Status::refused, 1},
      {"lone surrogate", doc(R"({"score":5,"when":1,"key":"k","alias":"\ud800"})"), Status::refused, 1},
      {"bad entries skipped",
       doc(R"({"score":"5","when":1,"key":"k1","alias":"A"},{"score":5.5,"when":1,"key":"k2","alias":"B"},)"
           R"({"score":99999999999999999999,"when":1,"key":"k3","alias":"C"},{"score":5,"when":1,"key":"","alias":"D"},)"
           R"({"score":5,"when":1,"key":"k5","alias":"E\u001b[2J"},{"when":1,"key":"k6","alias":"F"},)"
           R"({"score":5,"when":1,"key":"k7","alias":")" + std::string(81, 'x') + R"("},)" + entry),
       Status::done, 2},
  };
  for (const Case& c : cases) {
    ScoreTable t(folder, "t", 10);
    // The cases share one table name. Without this, the "Al" imported by "whole" would still be
    // there and "cut short" would count 2.
    std::filesystem::remove(path + "/t.scores");
    t.submit("a", "Ada", 10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.import_json(c.json).status, c.status) << c.what;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.top().size(), c.kept) << c.what;
  }
}

TEST_F(Scores, ATableSomeoneDamagedIsReadForWhatIsWholeAndReplacedOnTheNextScore) {
  struct Planted {
    const char* what;
    std::function<void(const std::string&)> plant;
    std::size_t read;  // scores read from it
  };
  // In "junk lines" only Ada's line is whole: the others lack tabs, have a time that is no number,
  // carry an escape character in the alias, or have no alias. "huge" is an empty file stretched to
  // 1 GiB.
  const Planted planted[] = {
      {"junk lines", [](const std::string& at) {
         nodes_test::write_text(at, "quellix-scores 1\nsubmitted 2\n50\t1\tk1\tAda\nnot a score\n7\tx\tk2\tBo\n"
                                    "9\t1\tk3\tE\x1b[2J\n8\t1\tk4\n");
       }, 1},
      {"not a table", [](const std::string& at) { nodes_test::write_text(at, "\x89PNG\r\n"); }, 0},
      {"link out", [this](const std::string& at) { ASSERT_EQ(symlink(outside.c_str(), at.c_str()), 0); }, 0},
      {"fifo", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0660), 0); }, 0},
      {"huge", [](const std::string& at) { ASSERT_EQ(truncate((nodes_test::write_text(at, ""), at).c_str(), 1 << 30), 0); }, 0},
  };
  for (const Planted& p : planted) {
    const std::string at = path + "/dragon.scores";
    // symlink() and mkfifo() fail on a name that exists, so the last case's file has to go first.
    // Removing a link leaves its target alone.
    std::filesystem::remove(at);
    p.plant(at);
    ScoreTable table(folder, "dragon");
    // The capture spans both the read and the submit, so the message may come from either.
    testing::internal::CaptureStderr();
    EXPECT_EQ(table.top().size(), p.read) << p.what;
    ASSERT_TRUE(table.submit("k9", "Cy", 1).ok()) << p.what;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("nodes: skipped " + path + "/dragon.scores"), std::string::npos) << p.what << said;
    // The new score joins what was salvaged instead of replacing it: 2 entries after "junk lines",
    // 1 after the rest.
    EXPECT_EQ(table.top().size(), p.read + 1) << p.what;
    // For "link out" this shows that saving replaced the link and did not write through it.
    EXPECT_TRUE(outside_untouched()) << p.what;
  }
}

}  // namespace
