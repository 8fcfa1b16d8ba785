/*
 * Decides which folder holds a door's console socket, finds and connects to such sockets from the
 * client's side, and judges who may attach. Both sides go through own_folder: the door with `make`
 * set, so the folder is created and its mode corrected, and the search without it, so nothing on
 * disk changes. Trust rests on ownership and kernel-reported peer credentials; a socket's name
 * only supplies the node and pid to compare. The places and the group id looked up from them are
 * shared by all of this, so set_sysop_places has to come before the first group lookup.
 */
#include "host/presenters/sysop_sockets.h"

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace host {
namespace {

SysopPlaces places;

bool digits_only(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Made 0700 if missing; this user's own directory, closed to everyone else.
// Without `make`, only whether it is there as this user's.
bool usable_private_folder(const std::string& path, bool make) {
  if (make && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow links, so a symbolic link under this name fails the directory test even
  // when it points at a folder of this user.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if (make && (st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// Root's, and sticky: nobody takes another user's folder out of it.
bool shared_folder_fit(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX);
}

// Looked up once and kept for the life of the process, a missing group included; a later change of
// places.group has no effect here.
std::optional<gid_t> sysop_gid() {
  static const std::optional<gid_t> gid = []() -> std::optional<gid_t> {
    const group* g = getgrnam(places.group.c_str());
    if (!g) return std::nullopt;
    return g->gr_gid;
  }();
  return gid;
}

// This user's folder in the shared one: the sysop group may look in when
// the folder is that group's (the shared folder hands its group down).
bool usable_user_folder(const std::string& path, bool make) {
  if (make && mkdir(path.c_str(), 0750) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  const auto gid = sysop_gid();
  // The set-group-ID bit is left out of the comparison but kept by the chmod: a folder of the
  // sysop group found as 2755 becomes 2750, while one of another group ends with 0700 permissions.
  const mode_t wanted = gid && st.st_gid == *gid ? 0750 : 0700;
  if (make && (st.st_mode & 0777) != wanted && chmod(path.c_str(), wanted | (st.st_mode & S_ISGID)) != 0) return false;
  return true;
}

// The folder this user's doors offer their consoles in now.
std::string own_folder(bool make) {
  // The first usable candidate wins: shared folder, runtime folder, /run/quellix for root, then
  // /tmp. Root skips /run/quellix when it is itself the fit shared folder, because the
  // private-folder check would set it to 0700 and shut every other user out. An empty result means
  // no folder was usable, and the door then offers no console.
  const std::string shared = places.shared_folder;
  const bool shared_fit = shared_folder_fit(shared);
  const std::string mine = shared + "/" + std::to_string(geteuid());
  if (shared_fit && usable_user_folder(mine, make)) return mine;
  const std::string& runtime = places.runtime_folder;
  if (!runtime.empty() && usable_private_folder(runtime + "/quellix", make)) return runtime + "/quellix";
  // Root's own folder, where the shared one is not made.
  if (geteuid() == 0 && !(shared == "/run/quellix" && shared_fit) && usable_private_folder("/run/quellix", make))
    return "/run/quellix";
  const std::string tmp = "/tmp/quellix-" + std::to_string(geteuid());
  return usable_private_folder(tmp, make) ? tmp : "";
}

// When lstat fails the returned uid is the zeroed 0, which is also root's, so callers must test
// `found` before using it.
uid_t owner_of(const std::string& path, bool& found) {
  struct stat st {};
  found = lstat(path.c_str(), &st) == 0;
  return st.st_uid;
}

// "/run/a/x.sock" gives "/run/a", "/x.sock" gives "/", and a bare "x.sock" gives ".".
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool connect_unix(int fd, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, so a length equal to the array is already too
  // long. errno is set by hand so that the caller can treat this like a failed connect.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The doors' sockets in one folder: the ones its owner made, and only this
// user's unless it may attach any.
void sockets_in(const std::string& folder, int tier, std::vector<DoorSocket>& found) {
  bool exists = false;
  const uid_t folder_owner = owner_of(folder, exists);
  if (!exists || (!may_attach_any_door() && folder_owner != getuid())) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    DoorSocket d;
    if (!parse_socket_name(e->d_name, d.node, d.pid)) continue;
    d.path = folder + "/" + e->d_name;
    struct stat st {};
    if (lstat(d.path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != folder_owner) continue;
    d.owner = st.st_uid;
    d.tier = tier;
    // The user's own folder can be visited twice, first with tier 0 and then with tier 1;
    // comparing paths keeps the earlier entry and its tier.
    if (std::none_of(found.begin(), found.end(), [&](const DoorSocket& o) { return o.path == d.path; }))
      found.push_back(d);
  }
  closedir(dir);
}

// The folders below `parent` whose names pass `wanted`.
std::vector<std::string> folders_in(const std::string& parent, bool (*wanted)(const std::string&),
                                    const std::string& below = "") {
  std::vector<std::string> out;
  DIR* dir = opendir(parent.c_str());
  if (!dir) return out;
  while (const dirent* e = readdir(dir)) {
    // Only the name is tested, not whether the entry is a folder or whether `below` exists in it;
    // sockets_in passes over what it cannot open.
    if (wanted(e->d_name)) out.push_back(parent + "/" + e->d_name + below);
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void set_sysop_places(const SysopPlaces& p) { places = p; }
const SysopPlaces& sysop_places() { return places; }

std::string sysop_socket_folder() { return own_folder(true); }

bool may_attach_any_door() {
  if (geteuid() == 0) return true;
  const auto gid = sysop_gid();
  if (!gid) return false;
  if (getegid() == *gid) return true;
  // The first call asks only for the count, with a failure taken as 0, and the second fills the
  // list. The effective group was tested separately because getgroups need not include it.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int n = getgroups(static_cast<int>(groups.size()), groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, *gid) != groups.begin() + n;
}

bool parse_socket_name(const std::string& name, int& node, long& pid) {
  const std::size_t dash = name.find('-');
  if (name.rfind("node", 0) != 0 || dash == std::string::npos || name.size() < 6 ||
      name.compare(name.size() - 5, 5, ".sock") != 0)
    return false;
  // For "node3-1234.sock" the dash is at 5 and the size is 15, so the texts are substr(4, 1) = "3"
  // and substr(6, 4) = "1234". The length limits keep both numbers within an int.
  const std::string node_text = name.substr(4, dash - 4), pid_text = name.substr(dash + 1, name.size() - 5 - dash - 1);
  if (!digits_only(node_text) || !digits_only(pid_text) || node_text.size() > 5 || pid_text.size() > 9) return false;
  node = std::atoi(node_text.c_str());
  pid = std::atol(pid_text.c_str());
  return pid > 0;
}

std::vector<DoorSocket> find_door_sockets() {
  std::vector<std::string> folders;
  const std::string shared = places.shared_folder;
  if (shared_folder_fit(shared) && may_attach_any_door()) {
    for (const std::string& f : folders_in(shared, [](const std::string& n) { return digits_only(n); }))
      folders.push_back(f);
  }
  if (!places.runtime_folder.empty()) folders.push_back(places.runtime_folder + "/quellix");
  if (places.shared_folder_named) {
    // Only where the sysop said the doors are.
  } else if (geteuid() == 0) {
    // Doors of every user that had no shared folder to go to.
    folders.push_back("/run/quellix");
    for (const std::string& f : folders_in("/run/user", [](const std::string& n) { return digits_only(n); }, "/quellix"))
      folders.push_back(f);
    for (const std::string& f :
         folders_in("/tmp", [](const std::string& n) { return n.rfind("quellix-", 0) == 0 && digits_only(n.substr(8)); }))
      folders.push_back(f);
  } else {
    folders.push_back("/tmp/quellix-" + std::to_string(getuid()));
  }
  std::vector<DoorSocket> found;
  // The user's own folder goes first, so its doors head the list with tier 0.
  const std::string own = own_folder(false);
  if (!own.empty()) sockets_in(own, 0, found);
  for (const std::string& folder : folders) sockets_in(folder, 1, found);
  return found;
}

bool door_socket_at(const std::string& path, DoorSocket& door, std::string& why) {
  door = DoorSocket{};
  door.path = path;
  const std::size_t slash = path.rfind('/');
  // The result is ignored on purpose of the checks below: an unusual name is not refused, since
  // they rest on file type and owner.
  parse_socket_name(slash == std::string::npos ? path : path.substr(slash + 1), door.node, door.pid);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  door.owner = st.st_uid;
  bool folder_found = false;
  const uid_t folder_owner = owner_of(folder_of(path), folder_found);
  if (!S_ISSOCK(st.st_mode)) {
    why = "not a socket";
  } else if (!folder_found || folder_owner != st.st_uid) {
    why = "the socket is not in a folder of its owner";
  } else if (st.st_uid != getuid() && !may_attach_any_door()) {
    why = "the door belongs to another user";
  } else {
    return true;
  }
  return false;
}

int connect_to_door(const DoorSocket& door, std::string& why) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!connect_unix(fd, door.path)) {
    // close may overwrite errno, so the connect error is saved for the caller, who gets no text in
    // `why` on this path.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  // For a listening socket the kernel reports who called listen, so this compares the serving
  // process with the file's owner and the pid in its name. A pid of 0 means none is known, and
  // only the uid counts.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != door.owner ||
      (door.pid != 0 && peer.pid != door.pid)) {
    why = "the socket " + door.path + " is served by uid " + std::to_string(peer.uid) + ", pid " +
          std::to_string(peer.pid) + ", not by its own door";
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

void remove_dead_socket(const DoorSocket& door) {
  // A door between binding and listening refuses too: its pid still runs.
  if (door.pid > 0 && kill(static_cast<pid_t>(door.pid), 0) != 0 && errno == ESRCH) unlink(door.path.c_str());
}

void clear_folder_for_door(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DoorSocket d;
    d.path = folder + "/" + name;
    struct stat st {};
    if (lstat(d.path.c_str(), &st) != 0) continue;
    // Only this user's well-named sockets get the pid test. Other entries are removed outright,
    // though rmdir takes only empty directories, so nothing else can be kept in this folder.
    if (S_ISSOCK(st.st_mode) && st.st_uid == geteuid() && parse_socket_name(name, d.node, d.pid)) {
      // Asked of the pid, not the socket: a thousand doors starting in one
      // folder do not wake each other.
      remove_dead_socket(d);
    } else if (S_ISDIR(st.st_mode)) {
      rmdir(d.path.c_str());
    } else {
      unlink(d.path.c_str());
    }
  }
  closedir(dir);
}

bool peer_may_attach(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  if (peer.uid == geteuid() || peer.uid == 0) return true;
  const auto gid = sysop_gid();
  if (!gid) return false;
  if (peer.gid == *gid) return true;
  std::vector<gid_t> groups(64);
  socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) {
    // ERANGE means the 64 slots were too few, and `length` now holds the bytes needed: 100 groups
    // of 4 bytes give 400, so the list grows to 100 for the second try. The upper bound limits
    // that allocation.
    if (errno != ERANGE || length > 65536 * sizeof(gid_t)) return false;
    groups.resize(length / sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) return false;
  }
  // Cut to what the kernel filled in; the unused slots are zero and would otherwise count as
  // membership of group 0.
  groups.resize(length / sizeof(gid_t));
  return std::find(groups.begin(), groups.end(), *gid) != groups.end();
}

}  // namespace host
