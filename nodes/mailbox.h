// A node's mailbox: a file of fixed size in the registry's folder holding a
// ring of the last MAILBOX_SLOTS messages sent to it. Senders add under a
// lock and never wait on the receiver: when the ring is full the oldest
// message makes room and is counted as dropped. The receiver takes them all
// at once, in the order they were added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodes/data_folder.h"

namespace nodes {

constexpr std::size_t MOST_MESSAGE_BYTES = 240;
constexpr int MAILBOX_SLOTS = 128;

struct Message {
  int from_node = 0;
  std::string from_alias;
  std::string from_board;
  std::string text;          // as sent: show it with KZSHOWLINE, which makes controls visible
  std::int64_t sent = 0;     // Unix time
};

namespace mailbox {

// Makes the empty mailbox `name` (it must not exist yet).
Result create(const DataFolder& folder, const std::string& name);
// Adds `message` to mailbox `name`; the text is cut to MOST_MESSAGE_BYTES,
// the names to 80 characters.
Result deliver(const DataFolder& folder, const std::string& name, const Message& message, int timeout_ms);
// Takes every message from the mailbox open on `fd` (the receiver's own),
// adding to `dropped` what the ring lost since the last take. A mailbox
// that is not one any more is made empty again; its messages are lost.
Result take(int fd, std::vector<Message>& messages, std::uint64_t& dropped, int timeout_ms);

}  // namespace mailbox
}  // namespace nodes
