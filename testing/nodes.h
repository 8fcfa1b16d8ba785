// Several nodes at once: N doors on one data folder (DOORKIT_DATA_FOLDER),
// each its own node with its own drop file and caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/door.h"

namespace doortest {

class Nodes {
 public:
  // Node n (1 to count) gets `options` with n as the drop file's node
  // number; `each` may change a node's options further.
  Nodes(int count, const DoorOptions& options,
        const std::function<void(int node, DoorOptions&)>& each = nullptr);
  ~Nodes();
  Nodes(const Nodes&) = delete;
  Nodes& operator=(const Nodes&) = delete;

  int size() const { return static_cast<int>(doors_.size()); }
  Door& operator[](int node) { return *doors_.at(static_cast<std::size_t>(node - 1)); }
  // The folder every node shares.
  const std::string& data_folder() const { return data_folder_; }
  bool started() const;

 private:
  std::string data_folder_;
  std::vector<std::unique_ptr<Door>> doors_;
};

}  // namespace doortest
