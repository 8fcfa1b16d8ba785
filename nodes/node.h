// This door as one node among the others that share its data folder: its
// entry in who's online, its mailbox and doorbell, and messages to the
// others. Messages arrive while the door waits in KZGETCH (or KZGETS, or
// asks KZKEYPRESSED in a loop of its own) and are shown like this:
//     Ada (node 2): anyone for a round?
// on a row of their own, the caller's half-typed line drawn again below,
// or handed to the door's own routine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/data_folder.h"
#include "nodes/identity.h"
#include "nodes/mailbox.h"
#include "nodes/registry.h"

namespace nodes {

class Node {
 public:
  // Joins as the caller of this session (caller_identity()) in the data
  // folder (DataFolder::default_path()), and watches the mailbox in the
  // kit's waits, showing what arrives. Null with `error` when the folder
  // cannot be used.
  static std::unique_ptr<Node> join(std::string& error);
  // Joins as `who` in `folder`; nothing is watched until watch_in_kit_waits().
  static std::unique_ptr<Node> join(const Identity& who, const std::string& folder, std::string& error);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const Identity& identity() const { return who_; }
  const std::string& id() const { return id_; }
  // "fighting the dragon": shown beside the caller in who's online.
  void set_activity(std::string_view activity);

  // Every door online, this one included, the oldest first.
  std::vector<OnlineEntry> online() const;

  // Sends a line to one door; false when it cannot be delivered.
  bool send(const OnlineEntry& to, std::string_view text) const;
  // To every door on `node` of this board; how many were reached.
  int send_to_node(int node, std::string_view text) const;
  // To every other door; how many were reached.
  int send_to_all(std::string_view text) const;

  // What has arrived, in the order it was sent; never waits.
  std::vector<Message> receive();
  // Messages the full mailbox dropped (the oldest first) so far.
  std::uint64_t dropped() const { return dropped_; }
  // The descriptor that is readable when something has arrived.
  int doorbell() const { return bell_; }

  // Has the kit's waits serve the mailbox: each arrival goes to `handler`,
  // or, without one, is shown with KZSHOWLINE.
  void watch_in_kit_waits(std::function<void(const Message&)> handler = {});
  // The line the kit shows for a message.
  static std::string shown_line(const Message& message);

 private:
  Node() = default;
  void publish() const;
  static void on_news(void* self);

  Identity who_;
  DataFolder data_;
  DataFolder registry_;
  std::string id_;
  int entry_ = -1;   // ID.who, its live byte locked
  int box_ = -1;     // ID.box
  int bell_ = -1;    // ID.bell, bound
  int sender_ = -1;  // rings the others' doorbells
  std::int64_t since_ = 0;
  std::string activity_;
  std::uint64_t dropped_ = 0;
  std::uint64_t dropped_shown_ = 0;
  bool watched_ = false;
  std::function<void(const Message&)> handler_;
};

}  // namespace nodes
