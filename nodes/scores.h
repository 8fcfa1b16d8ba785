// A score table every node updates: each caller's best score (by user
// key), the best `keep` of them kept, in the file TABLE.scores of the data
// folder, replaced at once on every change under the table's lock. The
// table can be written as an ANSI bulletin for KZDISPLAYFILE, and exported
// and imported as JSON, so that a hub can merge several boards' tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/data_folder.h"
#include "nodes/shared_file.h"

namespace nodes {

constexpr int MOST_KEPT_SCORES = 1000;

struct Score {
  std::int64_t score = 0;
  std::int64_t when = 0;  // Unix time it was made
  std::string user_key;
  std::string alias;
  bool operator==(const Score&) const = default;
};

class ScoreTable {
 public:
  // The table `name` (letters, digits, '.', '_', '-') in `folder`, which
  // must outlive it; `keep` is cut to 1..MOST_KEPT_SCORES.
  ScoreTable(const DataFolder& folder, std::string name, int keep = 10);

  // A score for `user_key`, kept when it is better than that caller's own
  // and among the best.
  Result submit(std::string_view user_key, std::string_view alias, std::int64_t score,
                int timeout_ms = LOCK_TIMEOUT_MS);
  // As the caller of this session (caller_identity()).
  Result submit(std::int64_t score, int timeout_ms = LOCK_TIMEOUT_MS);

  // The best `n` (every kept one when 0), the best first; ties go to the
  // earlier score.
  std::vector<Score> top(int n = 0) const;
  // How many scores were ever submitted to this table here.
  std::uint64_t submitted() const;

  // The table as ANSI art with `title` above it, written at once as
  // `file_name` in the folder: show it with KZDISPLAYFILE.
  Result write_bulletin(const std::string& file_name, std::string_view title) const;
  std::string export_json() const;
  // Merges a table exported here or elsewhere: every caller keeps the
  // better of the two scores. Entries that are not whole are skipped.
  Result import_json(std::string_view json, int timeout_ms = LOCK_TIMEOUT_MS);

 private:
  struct Table {
    std::uint64_t submitted = 0;
    std::vector<Score> scores;
  };
  Table load() const;
  Table parse(std::string_view text) const;
  std::string format(const Table& table) const;
  void merge(Table& table, Score score) const;
  Result change(const std::function<void(Table&)>& how, int timeout_ms);

  const DataFolder& folder_;
  std::string name_;
  std::string file_;
  int keep_;
};

}  // namespace nodes
