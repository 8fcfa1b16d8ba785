/*
 * Turns the registry folder into a list of running doors and clears away what ended doors left.
 * list() collects ids from file names, look_at() opens an id's entry and tests its lock, and
 * read_entry() passes a live one's text to decode(). The lock, not the text, decides whether a
 * door is alive, and for a dead entry the descriptor holding it stays open until the names are
 * gone. encode() ends its text with a check over all before it, by which decode() tells a whole
 * entry from a half-written one.
 */
#include "nodes/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <set>

#include "nodes/identity.h"

namespace nodes::registry {
namespace {

constexpr const char* SUFFIXES[] = {".who", ".new", ".box", ".bell"};

// FNV-1a over 64 bits. The cast matters where char is signed: a byte such as 0x84 in an alias
// would otherwise be widened with its upper bits set and change the sum.
std::uint64_t checksum(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return hash;
}

// "n" NODE "-" PID "-" eight hexadecimal digits.
bool valid_id(std::string_view id) {
  // Each test below moves `at` on, so their order is the format. In n3-4127-00ab12cd it ends at 8,
  // leaving eight characters for the last test; in n123456-1-00ab12cd digits(5) stops before the
  // 6, where a dash is wanted, and the id is refused.
  std::size_t at = 1;
  auto digits = [&](std::size_t most) {
    const std::size_t from = at;
    while (at < id.size() && at - from < most && id[at] >= '0' && id[at] <= '9') ++at;
    return at > from;
  };
  if (id.empty() || id[0] != 'n' || !digits(5) || at >= id.size() || id[at++] != '-' || !digits(10) ||
      at >= id.size() || id[at++] != '-' || id.size() - at != 8) {
    return false;
  }
  return std::all_of(id.begin() + static_cast<std::ptrdiff_t>(at), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

template <typename T>
bool number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// A name may be moved or removed between its opening and its locking. Device and inode tell
// whether it still leads to the open file.
bool same_file(int fd, int folder, const std::string& name) {
  struct stat open_one {}, named {};
  return fstat(fd, &open_one) == 0 && fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

// The dead door's names, removed while its entry's lock is held, so that
// nobody can be starting on them meanwhile.
void remove_entry(const DataFolder& folder, const std::string& id) {
  for (const char* suffix : SUFFIXES) folder.remove(id + suffix);
}

enum class Found { alive, dead, missing, unreadable };

// Looks at one name of the entry; `fd` stays open on it when alive.
Found look_at(const DataFolder& folder, const std::string& name, int& fd) {
  std::string error;
  // A write lock needs a descriptor open for writing, so that is tried first. After EACCES the
  // file is opened for reading only, which is enough to ask whether another holds the lock.
  fd = folder.open_file(name, O_RDWR, error);
  const bool writable = fd >= 0;
  if (fd < 0 && errno != EACCES) {
    if (errno == ENOENT) return Found::missing;
    report_skipped(folder.path() + "/" + name, error);
    return Found::unreadable;
  }
  if (fd < 0) fd = folder.open_file(name, O_RDONLY, error);
  if (fd < 0) {
    report_skipped(folder.path() + "/" + name, error);
    return Found::unreadable;
  }
  // Only a lock of one's own proves the door gone; without the right to
  // take one, an unlocked entry is left to someone who has it.
  if (writable && lock_range(fd, F_WRLCK, LIVE_BYTE, 1, 0).ok()) {
    // The lock was free, but that says nothing about the name if it now leads to another file or
    // to none. When dead is returned, fd stays open and the lock stays held for the caller's
    // removal.
    if (same_file(fd, folder.fd(), name)) {
      return Found::dead;  // the caller removes the names, then closes
    }
    close(fd);
    fd = -1;
    return Found::missing;
  }
  if (!writable && !locked_elsewhere(fd, LIVE_BYTE, 1)) {
    close(fd);
    fd = -1;
    return Found::missing;
  }
  return Found::alive;
}

bool read_entry(int fd, const std::string& name, OnlineEntry& entry) {
  std::string text, why;
  // The door rewrites its entry in place: a read may catch half of a change.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Result r = read_all(fd, MOST_ENTRY_BYTES, text);
    // A failed read ends the tries at once; only a text that does not decode may be a change
    // caught halfway and is read again.
    if (!r.ok()) {
      why = r.error;
      break;
    }
    if (decode(text, entry, why)) return true;
  }
  report_skipped(name, why);
  return false;
}

}  // namespace

std::string encode(const OnlineEntry& e) {
  std::string text = "quellix-node 1\nnode " + std::to_string(e.node) + "\npid " + std::to_string(e.pid) + "\nsince " +
                     std::to_string(e.since) + "\nboard " + clean_field(e.board) + "\nalias " + clean_field(e.alias) +
                     "\nkey " + clean_field(e.user_key) + "\nactivity " + clean_field(e.activity) + "\n";
  char check[32];
  std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(checksum(text)));
  return text + check;
}

bool decode(std::string_view text, OnlineEntry& e, std::string& why) {
  // The search runs from the end, so an alias that holds "check " does not mislead it. The word
  // must also begin a line.
  const std::size_t check_at = text.rfind("check ");
  if (check_at == std::string_view::npos || (check_at > 0 && text[check_at - 1] != '\n')) {
    why = "no check line (cut short?)";
    return false;
  }
  std::uint64_t stated = 0;
  // A line cut short gives fewer than sixteen characters, so the size is tested before
  // from_chars() runs over a fixed sixteen.
  const std::string_view check = text.substr(check_at + 6, 16);
  if (check.size() != 16 || std::from_chars(check.data(), check.data() + 16, stated, 16).ptr != check.data() + 16 ||
      stated != checksum(text.substr(0, check_at))) {
    why = "its check does not match its text";
    return false;
  }
  // A text that fails its check leaves the caller's entry untouched. A bad field found later
  // leaves it partly filled, so it counts only when decode() returns true.
  e = OnlineEntry{};
  std::set<std::string_view> seen;
  std::string_view rest = text.substr(0, check_at);
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    if (value.size() > MOST_CHARACTERS || clean_field(value) != value) {
      why = "field " + std::string(field) + " is too long or holds control bytes";
      return false;
    }
    if (first) {
      if (line != "quellix-node 1") {
        why = "not a registry entry";
        return false;
      }
      first = false;
      continue;
    }
    // insert() gives false for a name already seen, so a repeated field fails the entry even when
    // the field is unknown.
    bool ok = seen.insert(field).second;
    if (field == "node") {
      ok = ok && number(value, e.node) && e.node >= 0 && e.node <= 32767;
    } else if (field == "pid") {
      ok = ok && number(value, e.pid) && e.pid > 0;
    } else if (field == "since") {
      ok = ok && number(value, e.since);
    } else if (field == "board") {
      e.board = value;
    } else if (field == "alias") {
      e.alias = value;
    } else if (field == "key") {
      e.user_key = value;
    } else if (field == "activity") {
      e.activity = value;
    }
    // Unknown fields are a later version's; they are passed over.
    if (!ok) {
      why = "bad or repeated field " + std::string(field);
      return false;
    }
  }
  // Board, since, key and activity may be absent and keep their defaults. `first` is still set
  // when no line stood before the check.
  if (first || !seen.count("node") || !seen.count("pid") || !seen.count("alias")) {
    why = "fields missing";
    return false;
  }
  return true;
}

std::vector<OnlineEntry> list(const DataFolder& folder) {
  std::vector<OnlineEntry> online;
  // Opening "." anew gives the listing a read position apart from folder.fd(). fdopendir() takes
  // the descriptor over, and closedir() then closes it.
  const int listing = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    report_skipped(folder.path(), "cannot be listed");
    return online;
  }
  std::set<std::string> ids;
  bool too_many = false;
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    for (const char* suffix : SUFFIXES) {
      const std::string_view s = suffix;
      if (name.size() <= s.size() || name.substr(name.size() - s.size()) != s) continue;
      const std::string_view id = name.substr(0, name.size() - s.size());
      if (!valid_id(id)) continue;
      if (ids.size() < MOST_ENTRIES) {
        // ID.who, ID.box and ID.bell make one member of the set. The id is copied, as the next
        // readdir() may overwrite the name.
        ids.emplace(id);
      } else {
        too_many = true;
      }
    }
  }
  closedir(dir);
  if (too_many) report_skipped(folder.path(), "more than " + std::to_string(MOST_ENTRIES) + " entries; the rest waits");

  for (const std::string& id : ids) {
    // A door still starting has its entry under ID.new and renames it to
    // ID.who: looking at .new first never misses both.
    int fd = -1;
    Found starting = look_at(folder, id + ".new", fd);
    if (starting == Found::dead) remove_entry(folder, id);
    // Closing lets go of the lock, so it has to follow the removal.
    if (fd >= 0) close(fd);
    if (starting == Found::alive || starting == Found::unreadable) continue;
    Found found = look_at(folder, id + ".who", fd);
    if (found == Found::dead || (found == Found::missing && starting == Found::missing)) remove_entry(folder, id);
    OnlineEntry entry;
    if (found == Found::alive && read_entry(fd, folder.path() + "/" + id + ".who", entry)) {
      entry.id = id;
      online.push_back(std::move(entry));
    }
    if (fd >= 0) close(fd);
  }
  std::sort(online.begin(), online.end(),
            [](const OnlineEntry& a, const OnlineEntry& b) { return a.since != b.since ? a.since < b.since : a.id < b.id; });
  return online;
}

}  // namespace nodes::registry
