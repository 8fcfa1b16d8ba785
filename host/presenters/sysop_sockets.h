// Where doors offer their sysop consoles, and who may reach them: shared by
// the door (which offers one) and quellix-sysop (which finds them).
//
// Every door puts its socket, "nodeN-PID.sock", in a folder of its own
// user: SHARED/UID when the machine's shared folder (/run/quellix, made by
// the package, root's and sticky) is there, else a private folder made 0700
// ($XDG_RUNTIME_DIR/quellix, /run/quellix for root, /tmp/quellix-UID).
// Under a shared folder with the sysop group (setgid), the user's folder
// and its sockets are readable by that group. A door's own user, root and
// members of the sysop group may attach; a door trusts only the peer's
// credentials on the socket, a client only a door of the uid that owns the
// socket and its folder, served by the process the name gives.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// Where the sockets go and who may attach, as the environment says (the
// wiring reads it, for the door and for quellix-sysop): the machine's shared
// folder, the sysop group, and this user's runtime folder.
struct SysopPlaces {
  std::string shared_folder = "/run/quellix";
  std::string group = "quellix-sysop";
  std::string runtime_folder;  // $XDG_RUNTIME_DIR; empty: none
  // The shared folder was named (DOORKIT_SYSOP_FOLDER): the doors that
  // matter are there or in the runtime folder, and root looks nowhere else.
  bool shared_folder_named = false;
};
void set_sysop_places(const SysopPlaces& places);
const SysopPlaces& sysop_places();

// The folder this process (a door) offers its console in, made when it is
// missing and refused unless it is this user's own; empty when none will do.
std::string sysop_socket_folder();

// Whether this process may attach doors of other users: root, or a member
// of the sysop group.
bool may_attach_any_door();

// A door's socket as found in a folder.
struct DoorSocket {
  std::string path;
  int node = 0;
  long pid = 0;
  uid_t owner = 0;
  int tier = 0;  // 0: in the folder this user's doors use now; 1: elsewhere
};
// "nodeN-PID.sock": the node and the pid; false for any other name.
bool parse_socket_name(const std::string& name, int& node, long& pid);
// Every door socket this process may use: in its own folders and, for root
// and the sysop group, in every user's. Each lies in a folder of its owner;
// those of the folder this user's doors use now come first.
std::vector<DoorSocket> find_door_sockets();
// The same for one socket named by its path; false (with the reason) when
// it is not one this process may use.
bool door_socket_at(const std::string& path, DoorSocket& door, std::string& why);

// Connects to a door's socket and checks who answers: the socket's owner,
// as the process its name gives. -1 with errno set (ECONNREFUSED: the door
// has ended) or, for another answer, EPERM and the reason in `why`.
int connect_to_door(const DoorSocket& door, std::string& why);
// A socket whose door has ended is removed (where this user may).
void remove_dead_socket(const DoorSocket& door);
// A door taking over its folder removes what it and its sibling doors did
// not make there: anything but a live door's socket of this user.
void clear_folder_for_door(const std::string& folder);

// Whether a client on the door's side of `fd` may use the console: the
// door's own user, root, or a member of the sysop group.
bool peer_may_attach(int fd);

}  // namespace host
