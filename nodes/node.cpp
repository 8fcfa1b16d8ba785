/*
 * Makes this door a node that others can see and write to. join() builds an entry, a mailbox and a
 * doorbell socket under one id and shows the entry under its final name last, when the rest is
 * ready. A sender puts the message in the other's mailbox, then rings its doorbell with a one-byte
 * datagram. The receiver is woken by the bell but reads the mailbox, so a ring carries no content.
 * The destructor removes the files again, after a failed join too.
 */
#include "nodes/node.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "door_kit/doorkit.h"

namespace nodes {
namespace {

// A sender waits this long at most for a mailbox another sender holds.
constexpr int SEND_LOCK_MS = 50;
constexpr int TAKE_LOCK_MS = 50;

// The name a socket in `folder` is reached by, however long the folder's
// own path is.
bool socket_address(int folder_or_file, const char* name, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  const int n = name ? std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder_or_file, name)
                     : std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d", folder_or_file);
  // snprintf returns the length it needed, so a path cut to fit sun_path is refused rather than
  // used as a wrong address. Without a name the descriptor itself stands for the socket.
  return n > 0 && static_cast<std::size_t>(n) < sizeof address.sun_path;
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::unique_ptr<Node> Node::join(std::string& error) {
  auto node = join(caller_identity(), DataFolder::default_path(), error);
  if (node) node->watch_in_kit_waits();
  return node;
}

std::unique_ptr<Node> Node::join(const Identity& who, const std::string& folder, std::string& error) {
  std::unique_ptr<Node> n(new Node);
  n->who_ = {who.node, clean_field(who.board), clean_field(who.alias), clean_field(who.user_key)};
  Result r = n->data_.open(folder);
  if (r.ok()) r = n->registry_.open_sub(n->data_, registry::FOLDER);
  if (!r.ok()) {
    error = r.error;
    return nullptr;
  }
  n->since_ = std::time(nullptr);
  const DataFolder& reg = n->registry_;
  for (int attempt = 0; attempt < 8 && n->id_.empty(); ++attempt) {
    const std::string id = "n" + std::to_string(who.node) + "-" + std::to_string(getpid()) + "-" + random_hex();
    // The entry keeps the .new name until it is complete. An id already in use, or one lost to a
    // listing, leads to another attempt with new random digits, eight at most.
    const std::string starting = id + ".new";
    int fd = reg.open_file(starting, O_RDWR | O_CREAT | O_EXCL, error);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = reg.path() + "/" + starting + ": " + error;
      return nullptr;
    }
    // A listing that took the lock first is removing the name: start again.
    struct stat open_one {}, named {};
    // Equal inode numbers show that the name still leads to the file just locked. If it was
    // removed in between, the lock would be on a file nobody can find.
    if (!lock_range(fd, F_WRLCK, registry::LIVE_BYTE, 1, 0).ok() || fstat(fd, &open_one) != 0 ||
        fstatat(reg.fd(), starting.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || open_one.st_ino != named.st_ino) {
      close(fd);
      continue;
    }
    n->entry_ = fd;
    r = mailbox::create(reg, id + ".box");
    if (r.ok()) {
      n->box_ = reg.open_file(id + ".box", O_RDWR, error);
      if (n->box_ < 0) r = Result::refused(id + ".box " + error);
    }
    sockaddr_un bell{};
    n->bell_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    n->sender_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (r.ok() && (n->bell_ < 0 || n->sender_ < 0 || !socket_address(reg.fd(), (id + ".bell").c_str(), bell) ||
                   bind(n->bell_, reinterpret_cast<sockaddr*>(&bell), sizeof bell) != 0)) {
      r = Result::refused(id + ".bell: " + std::strerror(errno));
    }
    // Set before the result is looked at, because the destructor removes files only when id_ is
    // filled. It also ends the loop.
    n->id_ = id;
    if (r.ok()) {
      // The text is written before the rename, so the .who name never leads to an unfilled entry.
      // Renaming keeps the same open file, and with it the lock on the live byte.
      n->publish();
      if (renameat(reg.fd(), starting.c_str(), reg.fd(), (id + ".who").c_str()) != 0) {
        r = Result::refused(id + ".who: " + std::strerror(errno));
      }
    }
    if (!r.ok()) {
      error = reg.path() + "/" + r.error;
      return nullptr;  // the destructor removes what was made
    }
  }
  if (n->id_.empty()) {
    error = reg.path() + ": no entry could be made";
    return nullptr;
  }
  return n;
}

Node::~Node() {
  // The watch ends before the bell is closed, since the kit holds this object's address and the
  // descriptor's number, which the system may give out again.
  if (watched_) KZUNWATCHHANDLE(bell_);
  if (!id_.empty()) {
    for (const char* suffix : {".who", ".new", ".box", ".bell"}) registry_.remove(id_ + suffix);
  }
  close_if_open(sender_);
  close_if_open(bell_);
  close_if_open(box_);
  close_if_open(entry_);
}

void Node::publish() const {
  OnlineEntry e;
  e.node = who_.node;
  e.pid = getpid();
  e.board = who_.board;
  e.alias = who_.alias;
  e.user_key = who_.user_key;
  e.activity = activity_;
  e.since = since_;
  const std::string text = registry::encode(e);
  // Longer first, then cut: a reader never sees a check line without its text.
  if (pwrite(entry_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
    [[maybe_unused]] const int cut = ftruncate(entry_, static_cast<off_t>(text.size()));
  }
}

void Node::set_activity(std::string_view activity) {
  activity_ = clean_field(activity);
  publish();
}

std::vector<OnlineEntry> Node::online() const { return registry::list(registry_); }

bool Node::send(const OnlineEntry& to, std::string_view text) const {
  Message m;
  m.from_node = who_.node;
  m.from_alias = who_.alias;
  m.from_board = who_.board;
  m.text = text.substr(0, MOST_MESSAGE_BYTES);
  m.sent = std::time(nullptr);
  // From here on the message counts as sent: the result is true once it is in the mailbox, whether
  // or not the ring below succeeds.
  const Result r = mailbox::deliver(registry_, to.id + ".box", m, SEND_LOCK_MS);
  if (!r.ok()) {
    report_skipped(registry_.path() + "/" + to.id + ".box", r.error);
    return false;
  }
  // Only a socket is rung; a full doorbell already has a ring waiting.
  const int bell = openat(registry_.fd(), (to.id + ".bell").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  sockaddr_un address{};
  if (bell >= 0 && fstat(bell, &st) == 0 && S_ISSOCK(st.st_mode) && socket_address(bell, nullptr, address)) {
    sendto(sender_, "!", 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (bell >= 0) close(bell);
  return true;
}

int Node::send_to_node(int node, std::string_view text) const {
  int reached = 0;
  for (const OnlineEntry& e : online()) {
    // The board is compared because node numbers repeat between boards, and the id because another
    // door may run on this same node; only this door itself is left out.
    if (e.node == node && e.board == who_.board && e.id != id_ && send(e, text)) ++reached;
  }
  return reached;
}

int Node::send_to_all(std::string_view text) const {
  int reached = 0;
  for (const OnlineEntry& e : online()) {
    if (e.id != id_ && send(e, text)) ++reached;
  }
  return reached;
}

std::vector<Message> Node::receive() {
  char rings[64];
  // The bell is emptied before the mailbox is read. The other way round, a message added between
  // the two steps would lose its ring and lie unnoticed until the next one.
  while (recv(bell_, rings, sizeof rings, MSG_DONTWAIT) > 0) {
  }
  std::vector<Message> got;
  const Result r = mailbox::take(box_, got, dropped_, TAKE_LOCK_MS);
  if (!r.ok()) report_skipped(registry_.path() + "/" + id_ + ".box", r.error);
  return got;
}

std::string Node::shown_line(const Message& m) {
  return m.from_alias + " (node " + std::to_string(m.from_node) + "): " + m.text;
}

void Node::watch_in_kit_waits(std::function<void(const Message&)> handler) {
  handler_ = std::move(handler);
  // The kit gets a plain pointer to this object, which therefore must stay at its address until
  // the destructor ends the watch. The handler is stored first, so it is there for the first call.
  watched_ = KZWATCHHANDLE(bell_, on_news, this) == 1;
}

void Node::on_news(void* self) {
  auto* node = static_cast<Node*>(self);
  // Every wake of the wait comes here: the mailbox is read only once rung.
  char ring;
  // MSG_PEEK leaves the ring in the socket for receive() to drain.
  if (recv(node->bell_, &ring, 1, MSG_DONTWAIT | MSG_PEEK) <= 0) return;
  const std::vector<Message> arrived = node->receive();
  // dropped_ is a running total, so the part not yet told is the difference: 5 dropped with 2
  // shown gives "3 older messages were lost." That line comes before the messages, which are
  // newer. With a handler no line is shown, and the door can ask dropped() itself.
  if (!node->handler_ && node->dropped_ > node->dropped_shown_) {
    const std::string lost = std::to_string(node->dropped_ - node->dropped_shown_) + " older messages were lost.";
    KZSHOWLINE(lost.c_str(), 12, 0);
  }
  node->dropped_shown_ = node->dropped_;
  for (const Message& m : arrived) {
    if (node->handler_) {
      node->handler_(m);
    } else {
      KZSHOWLINE(shown_line(m).c_str(), 14, 0);
    }
  }
}

}  // namespace nodes
