/*
 * Keeps a ranked score table in a small text file and turns it into a bulletin or JSON. Changes go
 * through change(), which under the file's lock parses the text, lets a routine alter the table
 * and formats it back; readers use load() and take no lock. Scores enter a table through merge(),
 * whether from the file, submit() or import_json(), so it alone keeps the order, one score to a
 * user key, and the limit. Text fields are checked or cleaned on the way in, because format()
 * writes them without escaping.
 */
#include "nodes/scores.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "nodes/identity.h"
#include "nodes/json.h"

namespace nodes {
namespace {

constexpr std::string_view FIRST_LINE = "quellix-scores 1";
constexpr std::size_t MOST_TABLE_BYTES = 256 * 1024;

// The order of the table, best first. The user key settles equal scores of the same second, so two
// different callers never tie.
bool better(const Score& a, const Score& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.when != b.when) return a.when < b.when;
  return a.user_key < b.user_key;
}

template <typename T>
bool number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Splits "a\tb\tc\td" into exactly four fields.
bool four_fields(std::string_view line, std::string_view (&fields)[4]) {
  for (int i = 0; i < 3; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[3] = line;
  return line.find('\t') == std::string_view::npos;
}

// Empty fields are refused as well as overlong ones and those clean_field() would alter, so both
// key and alias need at least one character.
bool clean(std::string_view value) { return !value.empty() && value.size() <= MOST_CHARACTERS && clean_field(value) == value; }

}  // namespace

// file_ is built from name_, not from the moved-from parameter; this relies on name_ being
// declared before file_ in the class. The name itself is checked in change().
ScoreTable::ScoreTable(const DataFolder& folder, std::string name, int keep)
    : folder_(folder), name_(std::move(name)), file_(name_ + ".scores"), keep_(std::clamp(keep, 1, MOST_KEPT_SCORES)) {}

// The lines need not be sorted or unique, since merge() puts each in its place. Bad lines are left
// out, and a wrong first line gives an empty table; as change() writes back what was parsed,
// either is gone from the file after the next change.
ScoreTable::Table ScoreTable::parse(std::string_view text) const {
  Table t;
  const std::string where = folder_.path() + "/" + file_;
  int line_number = 0;
  bool bad_lines = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++line_number;
    if (line_number == 1) {
      if (line != FIRST_LINE) {
        report_skipped(where, "not a score table");
        return {};
      }
      continue;
    }
    if (line.starts_with("submitted ")) {
      if (!number(line.substr(10), t.submitted)) bad_lines = true;
      continue;
    }
    std::string_view f[4];
    Score s;
    if (!four_fields(line, f) || !number(f[0], s.score) || !number(f[1], s.when) || !clean(f[2]) || !clean(f[3])) {
      bad_lines = true;
      continue;
    }
    s.user_key = f[2];
    s.alias = f[3];
    merge(t, std::move(s));
  }
  if (bad_lines) report_skipped(where, "lines that are no scores");
  return t;
}

ScoreTable::Table ScoreTable::load() const {
  std::string text;
  const Result r = read_shared_file(folder_, file_, text, MOST_TABLE_BYTES);
  if (!r.ok()) {
    report_skipped(r.error, "read as empty");
    return {};
  }
  return text.empty() ? Table{} : parse(text);
}

std::string ScoreTable::format(const Table& t) const {
  std::string text = std::string(FIRST_LINE) + "\nsubmitted " + std::to_string(t.submitted) + "\n";
  for (const Score& s : t.scores) {
    text += std::to_string(s.score) + "\t" + std::to_string(s.when) + "\t" + s.user_key + "\t" + s.alias + "\n";
  }
  return text;
}

void ScoreTable::merge(Table& t, Score s) const {
  // With keep_ 3 and scores 90, 70, 50, a new caller's 80 goes in at place 1 and 50 drops off,
  // while a 40 would land at place 3 and is not kept. A caller's old score is erased first, and
  // only for a better one, so the new one always finds room. An equal score made later changes
  // nothing.
  auto same = std::find_if(t.scores.begin(), t.scores.end(), [&](const Score& o) { return o.user_key == s.user_key; });
  if (same != t.scores.end()) {
    if (!better(s, *same)) return;
    t.scores.erase(same);
  }
  const auto at = std::lower_bound(t.scores.begin(), t.scores.end(), s, better);
  if (at - t.scores.begin() >= keep_) return;
  t.scores.insert(at, std::move(s));
  if (static_cast<int>(t.scores.size()) > keep_) t.scores.pop_back();
}

Result ScoreTable::change(const std::function<void(Table&)>& how, int timeout_ms) {
  if (!valid_name(file_)) return Result::refused("bad table name " + name_);
  // The lock covers reading, changing and writing, so two nodes submitting at once lose neither
  // score. The last argument lets a table that cannot be read be replaced by a new one.
  return update_shared_file(
      folder_, file_,
      [&](std::string& text) {
        Table t = text.empty() ? Table{} : parse(text);
        how(t);
        text = format(t);
        return true;
      },
      timeout_ms, MOST_TABLE_BYTES, true);
}

Result ScoreTable::submit(std::string_view user_key, std::string_view alias, std::int64_t score, int timeout_ms) {
  Score s{score, static_cast<std::int64_t>(std::time(nullptr)), clean_field(user_key), clean_field(alias)};
  if (s.user_key.empty()) return Result::refused("a score needs a user key");
  if (s.alias.empty()) s.alias = "?";
  return change(
      [&](Table& t) {
        // Counted even when merge() does not keep the score.
        ++t.submitted;
        merge(t, s);
      },
      timeout_ms);
}

Result ScoreTable::submit(std::int64_t score, int timeout_ms) {
  const Identity who = caller_identity();
  return submit(who.user_key, who.alias, score, timeout_ms);
}

std::vector<Score> ScoreTable::top(int n) const {
  std::vector<Score> scores = load().scores;
  if (n > 0 && static_cast<int>(scores.size()) > n) scores.resize(static_cast<std::size_t>(n));
  return scores;
}

std::uint64_t ScoreTable::submitted() const { return load().submitted; }

Result ScoreTable::write_bulletin(const std::string& file_name, std::string_view title) const {
  const std::vector<Score> scores = top();
  const std::string heading = clean_field(title, 76);
  // Centres the heading on 80 columns: 20 characters get 30 spaces. The subtraction is unsigned,
  // so the heading must never be longer than 80.
  std::string art = "\x1b[0;1;33m" + std::string((80 - heading.size()) / 2, ' ') + heading + "\r\n\x1b[0;34m" +
                    std::string(79, '\xc4') + "\r\n";
  int rank = 0;
  for (const Score& s : scores) {
    // The alias is padded or cut to 52 characters, making 77 columns for a row. With colour codes
    // and line end that is 100 bytes, or 102 for the longest score.
    char line[160];
    std::snprintf(line, sizeof line, "\x1b[0;36m%4d. \x1b[1;37m%-52.52s \x1b[1;32m%18lld\r\n", ++rank, s.alias.c_str(),
                  static_cast<long long>(s.score));
    art += line;
  }
  if (scores.empty()) art += "\x1b[0;36m      No scores yet.\r\n";
  art += "\x1b[0m";
  return folder_.replace_file(file_name, art);
}

std::string ScoreTable::export_json() const {
  const Table t = load();
  std::string json = "{\"format\":\"quellix-scores\",\"version\":1,\"table\":" + json::quote(name_) +
                     ",\"submitted\":" + std::to_string(t.submitted) + ",\"scores\":[";
  for (std::size_t i = 0; i < t.scores.size(); ++i) {
    const Score& s = t.scores[i];
    json += std::string(i ? "," : "") + "\n{\"score\":" + std::to_string(s.score) + ",\"when\":" + std::to_string(s.when) +
            ",\"key\":" + json::quote(s.user_key) + ",\"alias\":" + json::quote(s.alias) + "}";
  }
  return json + "]}\n";
}

Result ScoreTable::import_json(std::string_view text, int timeout_ms) {
  json::Value doc;
  std::string why;
  if (!json::parse(text, doc, why)) return Result::refused("score JSON: " + why);
  const json::Value* format = doc.member("format");
  const json::Value* scores = doc.member("scores");
  if (!format || format->text != "quellix-scores" || !scores || scores->kind != json::Value::Kind::array) {
    return Result::refused("score JSON: not a quellix-scores table");
  }
  std::vector<Score> taken;
  std::size_t skipped = 0;
  for (const json::Value& item : scores->items) {
    const json::Value *score = item.member("score"), *when = item.member("when"), *key = item.member("key"),
                      *alias = item.member("alias");
    Score s;
    // An entry with a missing or mistyped member leaves `s` empty, and the clean() tests below
    // then skip it.
    if (score && score->is_integer && when && when->is_integer && key && key->kind == json::Value::Kind::string &&
        alias && alias->kind == json::Value::Kind::string) {
      s = {score->integer, when->integer, json::to_cp437(key->text), json::to_cp437(alias->text)};
    }
    if (!clean(s.user_key) || !clean(s.alias)) {
      ++skipped;
      continue;
    }
    taken.push_back(std::move(s));
  }
  if (skipped) report_skipped("score JSON", std::to_string(skipped) + " entries that are not whole");
  // The submitted count stays as it was. Importing the same table twice adds nothing, as an equal
  // score is not better. Moving out of `taken` relies on the routine running once.
  return change(
      [&](Table& t) {
        for (Score& s : taken) merge(t, std::move(s));
      },
      timeout_ms);
}

}  // namespace nodes
