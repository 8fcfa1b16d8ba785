// quellix-sysop: the sysop's side of running doors, from any terminal.
//
//   quellix-sysop list                  every running door and its call
//   quellix-sysop attach [--view] NODE|PID
//
// Attaching hands this terminal to the door (its descriptors go over the
// door's socket), which draws its sysop screen on it and reads its keys as
// the local keyboard's; Ctrl-] gives the terminal back. The door's socket
// lives in the folder host::sysop_socket_folder() names.
#include <dirent.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/presenters/sixel_view.h"
#include "host/presenters/sysop_attach.h"
#include "host/wiring/door_options.h"

namespace {

const char USAGE[] =
    "usage: quellix-sysop list\n"
    "       quellix-sysop attach [--view] NODE|PID|SOCKET\n"
    "       quellix-sysop --help | --version\n"
    "\n"
    "attach takes over this terminal as the door's sysop screen: the status\n"
    "line, Home for help, F6/F7 time, F9 end the door, F10 chat, Alt-D DOS shell.\n"
    "Ctrl-] detaches and gives the terminal back; the door carries on.\n"
    "One sysop has the keyboard at a time; --view watches without it.\n";

struct Door {
  std::string socket;
  int node = 0;
  long pid = 0;
};

// Every door socket in the folder: names "nodeN-PID.sock".
std::vector<Door> doors(const std::string& folder) {
  std::vector<Door> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* e = readdir(dir)) {
    Door d;
    char tail[16] = {};
    if (std::sscanf(e->d_name, "node%d-%ld%15s", &d.node, &d.pid, tail) != 3 || std::strcmp(tail, ".sock") != 0)
      continue;
    d.socket = folder + "/" + e->d_name;
    found.push_back(d);
  }
  closedir(dir);
  return found;
}

int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool send_request(int fd, const std::string& request, const std::vector<int>& fds) {
  iovec io{const_cast<char*>(request.data()), request.size()};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  if (!fds.empty()) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
  }
  return sendmsg(fd, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

// The door's reply line, within a few seconds.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    char c;
    if (ready <= 0 || read(fd, &c, 1) != 1 || line.size() > 512) break;
    line += c;
  }
  return line;
}

int list(const std::string& folder) {
  std::printf("%-5s %-8s %-24s %-20s %5s %5s %-10s %s\n", "NODE", "PID", "CALLER", "DOOR", "ON", "LEFT", "LINE",
              "ATTACHED");
  for (const Door& d : doors(folder)) {
    const int fd = connect_to(d.socket);
    if (fd < 0) continue;  // a door that ended without removing its socket
    std::string reply;
    if (send_request(fd, "list\n", {})) reply = read_line(fd, 2000);
    close(fd);
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t tab; (tab = reply.find_first_of("\t\n", start)) != std::string::npos; start = tab + 1)
      f.push_back(reply.substr(start, tab - start));
    if (f.size() != 8) {
      if (!reply.empty()) std::printf("%-5d %-8ld %s", d.node, d.pid, reply.c_str());
      continue;
    }
    std::printf("%-5s %-8s %-24s %-20s %5s %5s %-10s %s\n", f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(),
                f[4].c_str(), f[5].c_str(), f[6].c_str(), f[7].c_str());
  }
  return 0;
}

int attach(const std::string& folder, const std::string& which, bool view) {
  if (!isatty(0) || !isatty(1)) {
    std::fprintf(stderr, "quellix-sysop: attach needs a terminal\n");
    return 2;
  }
  const long wanted = std::atol(which.c_str());
  const Door* chosen = nullptr;
  const std::vector<Door> all = doors(folder);
  for (const Door& d : all)
    if (d.pid == wanted) chosen = &d;
  for (const Door& d : all)
    if (!chosen && d.node == wanted) chosen = &d;
  Door named;  // a socket given by its path
  if (which.find('/') != std::string::npos) {
    named.socket = which;
    chosen = &named;
  }
  if (!chosen) {
    std::fprintf(stderr, "quellix-sysop: no door with node or pid %s in %s\n", which.c_str(), folder.c_str());
    return 1;
  }
  const int fd = connect_to(chosen->socket);
  if (fd < 0) {
    std::fprintf(stderr, "quellix-sysop: cannot reach the door's socket %s: %s\n", chosen->socket.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::setlocale(LC_CTYPE, "");
  const bool unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* term = std::getenv("TERM");
  termios saved{};
  const bool have_modes = tcgetattr(0, &saved) == 0;
  // The RIPscrip screen as sixel images where this terminal shows them.
  const char* graphics = std::getenv("DOORKIT_GRAPHICS");
  const bool sixel = graphics && *graphics ? std::strcmp(graphics, "sixel") == 0 : host::terminal_shows_sixel(0, 1, 500);
  const std::string request = std::string("attach view=") + (view ? "1" : "0") + " sixel=" + (sixel ? "1" : "0") +
                              " unicode=" + (unicode ? "1" : "0") +
                              " term=" + (term && *term && !std::strchr(term, ' ') ? term : "vt100") + "\n";
  if (!send_request(fd, request, {0, 1})) {
    // A door that refuses this peer says why and hangs up before the request.
    const std::string refusal = read_line(fd, 1000);
    std::fprintf(stderr, "quellix-sysop: %s", refusal.empty() ? "the door did not take the request\n" : refusal.c_str());
    return 1;
  }
  const std::string reply = read_line(fd, 5000);
  if (reply.rfind("ok", 0) != 0) {
    std::fprintf(stderr, "quellix-sysop: %s", reply.empty() ? "the door did not answer\n" : reply.c_str());
    return 1;
  }
  // The door draws on this terminal now; wait until it gives it back. Keys
  // typed here go to the door, not to this program.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  const std::string farewell = read_line(fd, -1);
  if (have_modes) tcsetattr(0, TCSANOW, &saved);
  std::printf("\nquellix-sysop: %s", farewell.empty() ? "the door has gone\n" : farewell.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(USAGE, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    std::printf("quellix-sysop %s\n", host::quellix_version());
    return 0;
  }
  const std::string folder = host::sysop_socket_folder();
  if (folder.empty()) {
    std::fprintf(stderr, "quellix-sysop: no private runtime folder for the doors' sockets\n");
    return 1;
  }
  if (args[0] == "list" && args.size() == 1) return list(folder);
  if (args[0] == "attach") {
    const bool view = args.size() == 3 && args[1] == "--view";
    if (args.size() == 2 + (view ? 1 : 0)) return attach(folder, args.back(), view);
  }
  std::fputs(USAGE, stderr);
  return 2;
}
