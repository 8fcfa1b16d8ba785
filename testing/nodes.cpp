/*
 * Starts a group of doors on one fresh temporary folder and removes that folder when the group
 * ends. If the folder cannot be made, no door is created and started() stays false.
 */
#include "testing/nodes.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace doortest {

Nodes::Nodes(int count, const DoorOptions& options, const std::function<void(int, DoorOptions&)>& each) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/doortest-data-XXXXXX";
  // mkdtemp writes the real name over the X's in place.
  if (!mkdtemp(pattern.data())) return;
  data_folder_ = pattern;
  for (int node = 1; node <= count; ++node) {
    DoorOptions mine = options;
    if (mine.drop_) mine.drop_->node(node);
    // Set before `each` runs, which therefore sees the shared folder's entry.
    mine.environment_.insert(mine.environment_.begin(), {"DOORKIT_DATA_FOLDER", data_folder_});
    if (each) each(node, mine);
    doors_.push_back(std::make_unique<Door>(std::move(mine)));
  }
}

Nodes::~Nodes() {
  // The doors go first, so their folder outlasts them.
  doors_.clear();
  if (!data_folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(data_folder_, ignored);
  }
}

bool Nodes::started() const {
  if (data_folder_.empty() || doors_.empty()) return false;
  for (const auto& door : doors_) {
    if (!door->started()) return false;
  }
  return true;
}

}  // namespace doortest
