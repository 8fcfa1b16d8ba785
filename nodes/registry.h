// Who's online: the registry folder ("nodes" in the data folder) holds one
// entry per running door, ID.who, beside its mailbox ID.box and doorbell
// ID.bell. The door holds a lock on its entry for as long as it runs, so an
// entry whose lock anyone can take belongs to a door that has ended,
// however it ended; the next listing removes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/data_folder.h"

namespace nodes {

struct OnlineEntry {
  std::string id;          // the entry's name in the registry
  int node = 0;
  int pid = 0;
  std::string board;
  std::string alias;
  std::string user_key;
  std::string activity;    // what the door says its caller is doing
  std::int64_t since = 0;  // Unix time the door joined
};

namespace registry {

inline constexpr const char* FOLDER = "nodes";
// The byte every running door keeps locked in its entry, past its text.
inline constexpr off_t LIVE_BYTE = 1 << 20;
inline constexpr std::size_t MOST_ENTRY_BYTES = 4096;
// The registry looks at no more entries than this in one listing.
inline constexpr std::size_t MOST_ENTRIES = 4096;

std::string encode(const OnlineEntry& entry);
// False with `why` for a text that is no whole, well-formed entry.
bool decode(std::string_view text, OnlineEntry& entry, std::string& why);

// Every running door's entry, the oldest first; entries of doors that
// ended are removed, entries that cannot be read are skipped with a line on
// standard error.
std::vector<OnlineEntry> list(const DataFolder& folder);

}  // namespace registry
}  // namespace nodes
