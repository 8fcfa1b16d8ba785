// quellix-sysop: the sysop's side of running doors, from any terminal.
//
//   quellix-sysop list                  every running door and its call
//   quellix-sysop attach [--view] NODE|PID|SOCKET
//
// Attaching relays between this terminal and a pty this program makes: the
// door draws its sysop screen on the pty and reads its keys there, and this
// terminal never leaves this program. Its modes are this program's to put
// back, also when the door dies without a word. Ctrl-] detaches. Where the
// doors' sockets lie and whom this program trusts: sysop_sockets.h.
#include <fcntl.h>
#include <getopt.h>
#include <langinfo.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/cp437.h"
#include "host/files/utf8.h"
#include "host/filters/replay_guard.h"
#include "host/presenters/sixel_view.h"
#include "host/presenters/sysop_attach.h"
#include "host/presenters/sysop_sockets.h"
#include "host/presenters/terminal_console.h"
#include "host/wiring/door_options.h"
#include "host/wiring/wiring.h"

namespace {

const char SYNOPSIS[] =
    "usage: quellix-sysop list\n"
    "       quellix-sysop attach [--view] NODE|PID|SOCKET\n"
    "       quellix-sysop --help | --version\n";
const char DESCRIPTION[] =
    "\n"
    "list shows every running door: node, pid, caller, door, minutes on and\n"
    "left, line, and whether a sysop is attached (yes, view, no; waiting for a\n"
    "door whose line still waits for its caller).\n"
    "\n"
    "attach takes over this terminal as the door's sysop screen: the status\n"
    "line, Home for help, F6/F7 time, F9 end the door, F10 chat, Alt-D DOS shell.\n"
    "Ctrl-] detaches and gives the terminal back; the door carries on.\n"
    "One sysop has the keyboard at a time.\n"
    "\n"
    "  --view         attach to watch, without the keyboard\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n";

// What a door may have switched on, switched off again when it could not
// say goodbye: the normal screen, no mouse reports, a cursor, plain colours.
constexpr char TERMINAL_RESET[] = "\x1b[?1049l\x1b[?1000l\x1b[?1006l\x1b[?25h\x1b[0m";
// A Ctrl-] the door has not acted on within this long detaches anyway.
constexpr int DETACH_GRACE_MS = 2000;

bool unicode_terminal() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// A door's text for this terminal: its characters in the terminal's set,
// controls (C0, DEL, C1) shown as code page 437's glyphs for their bytes,
// at most `width` cells, padded to them.
std::string shown(const std::string& utf8, std::size_t width, bool unicode) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  std::string out;
  std::size_t cells = 0;
  for (std::size_t i = 0; i < utf8.size() && cells < width; ++cells) {
    const host::Utf8Char c = host::utf8_decode(bytes + i, utf8.size() - i);
    // A byte that is not UTF-8 is the glyph code page 437 has for it.
    char32_t ch = c.status == host::Utf8Char::ok ? c.code : host::cp437_to_unicode(bytes[i]);
    i += c.status == host::Utf8Char::ok ? c.length : 1;
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) ch = host::cp437_to_unicode(static_cast<std::uint8_t>(ch));
    if (unicode) {
      out += host::utf8_encode(ch);
    } else {
      const int byte = host::unicode_to_cp437(ch);
      out += byte < 0 ? '?' : host::cp437_to_ascii(static_cast<std::uint8_t>(byte));
    }
  }
  return out + std::string(width - cells, ' ');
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

// The door's reply line, within `timeout_ms`.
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

// A line from a door for this terminal: printable, and one line.
std::string printable(const std::string& line) {
  std::string out;
  for (char c : line) out += static_cast<unsigned char>(c) < 0x20 && c != '\n' ? '?' : c;
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

std::string user_name(uid_t uid) {
  const passwd* p = getpwuid(uid);
  return p ? p->pw_name : std::to_string(uid);
}

// The door's connection, checked; -1 when it has ended (its socket is
// removed) or is not the door its socket names.
int reach(const host::DoorSocket& door, bool quiet) {
  std::string why;
  const int fd = host::connect_to_door(door, why);
  if (fd >= 0) return fd;
  if (errno == ECONNREFUSED || errno == ENOENT) {
    host::remove_dead_socket(door);
  } else if (!quiet) {
    std::fprintf(stderr, "quellix-sysop: %s\n", why.empty() ? std::strerror(errno) : why.c_str());
  }
  return -1;
}

int list() {
  const bool unicode = unicode_terminal();
  std::printf("%-5s %-8s %-10s %-24s %-20s %5s %5s %-10s %s\n", "NODE", "PID", "USER", "CALLER", "DOOR", "ON", "LEFT",
              "LINE", "ATTACHED");
  for (const host::DoorSocket& d : host::find_door_sockets()) {
    const int fd = reach(d, true);
    if (fd < 0) continue;
    std::string reply;
    if (send_request(fd, "list\n", {})) reply = read_line(fd, 2000);
    close(fd);
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t tab; (tab = reply.find_first_of("\t\n", start)) != std::string::npos; start = tab + 1)
      f.push_back(reply.substr(start, tab - start));
    if (f.size() != 8) {
      if (!reply.empty()) std::printf("%-5d %-8ld %s", d.node, d.pid, printable(shown(reply, 80, unicode)).c_str());
      continue;
    }
    std::printf("%-5d %-8ld %s %s %s %s %s %s %s\n", d.node, d.pid, shown(user_name(d.owner), 10, unicode).c_str(),
                shown(f[2], 24, unicode).c_str(), shown(f[3], 20, unicode).c_str(), shown(f[4], 5, unicode).c_str(),
                shown(f[5], 5, unicode).c_str(), shown(f[6], 10, unicode).c_str(), shown(f[7], 7, unicode).c_str());
  }
  return 0;
}

// Which door `which` names and its checked connection; -1 (said why) when
// there is none to attach.
int choose(const std::string& which, host::DoorSocket& chosen) {
  if (which.find('/') != std::string::npos) {
    std::string why;
    if (!host::door_socket_at(which, chosen, why)) {
      // A door of another user may say itself why it will not have us:
      // nothing of ours goes to it.
      std::string reply;
      if (chosen.owner != getuid() && !host::may_attach_any_door()) {
        std::string ignored;
        const int peer = host::connect_to_door(chosen, ignored);
        if (peer >= 0) {
          reply = read_line(peer, 1000);
          close(peer);
        }
      }
      std::fprintf(stderr, "quellix-sysop: %s",
                   reply.rfind("refused:", 0) == 0 ? printable(reply).c_str() : (which + ": " + why + "\n").c_str());
      return -1;
    }
    return reach(chosen, false);
  }
  const long wanted = std::atol(which.c_str());
  std::vector<host::DoorSocket> all = host::find_door_sockets();
  for (const host::DoorSocket& d : all) {
    if (d.pid != wanted) continue;
    chosen = d;
    const int fd = reach(d, false);
    if (fd >= 0) return fd;
  }
  // By node: the live doors of that node, and only one of them; this
  // user's own folder is looked in first.
  std::vector<std::pair<host::DoorSocket, int>> live;
  for (int tier = 0; tier <= 1 && live.empty(); ++tier) {
    for (const host::DoorSocket& d : all) {
      if (d.node != wanted || d.tier != tier) continue;
      const int fd = reach(d, true);
      if (fd >= 0) live.emplace_back(d, fd);
    }
  }
  if (live.size() == 1) {
    chosen = live[0].first;
    return live[0].second;
  }
  if (live.empty()) {
    std::fprintf(stderr, "quellix-sysop: no running door with node or pid %s\n", which.c_str());
  } else {
    std::string pids;
    for (const auto& [d, fd] : live) {
      pids += " " + std::to_string(d.pid) + " (" + user_name(d.owner) + ")";
      close(fd);
    }
    std::fprintf(stderr, "quellix-sysop: several doors have node %s; attach one by its pid:%s\n", which.c_str(),
                 pids.c_str());
  }
  return -1;
}

// The pty the door draws on: the master stays here; the door gets the
// slave twice, once for its screen (which it makes non-blocking) and once
// for the shell. Both start with this terminal's modes and size.
bool make_relay_pty(int& master, int& door_screen, int& shell) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const char* name = ptsname(master);
  if (!name) return false;
  door_screen = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  shell = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (door_screen < 0 || shell < 0) return false;
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) tcsetattr(shell, TCSANOW, &modes);
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) ioctl(master, TIOCSWINSZ, &size);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return true;
}

// Signals that end the relay, or resize its pty, through a pipe its poll sees.
int signal_pipe[2] = {-1, -1};
void on_signal(int number) {
  const char c = static_cast<char>(number);
  (void)!write(signal_pipe[1], &c, 1);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// How the relay ended: the door's last word, or this program's when the
// door said none (its screen modes may then still be on).
struct Ending {
  std::string words;
  bool from_door = false;
};

// Relays until the door lets go, or this end does.
Ending relay(int connection, int master) {
  constexpr std::size_t HELD_LIMIT = 1 << 16;
  std::string to_door;  // typed, not yet taken by the pty
  bool to_terminal_open = true;
  // The door may run as another user: what it writes reaches this terminal
  // as a picture, never as a title, the clipboard or a link.
  host::ReplayGuard guard(host::ReplayGuard::Keep::attached);
  std::string shown;
  const auto show = [&](const char* screen, std::size_t size) {
    shown.clear();
    guard.feed(screen, size, shown);
    if (to_terminal_open) to_terminal_open = write_all(STDOUT_FILENO, shown.data(), shown.size());
  };
  long long detach_asked_ms = -1;
  const auto now_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  for (;;) {
    pollfd p[4] = {{STDIN_FILENO, static_cast<short>(to_door.size() < HELD_LIMIT ? POLLIN : 0), 0},
                   {master, static_cast<short>(POLLIN | (to_door.empty() ? 0 : POLLOUT)), 0},
                   {connection, POLLIN, 0},
                   {signal_pipe[0], POLLIN, 0}};
    int timeout = -1;
    if (detach_asked_ms >= 0) timeout = static_cast<int>(std::max(0LL, detach_asked_ms + DETACH_GRACE_MS - now_ms()));
    const int ready = poll(p, 4, timeout);
    if (ready < 0 && errno != EINTR) return {"the relay failed\n"};
    if (detach_asked_ms >= 0 && now_ms() >= detach_asked_ms + DETACH_GRACE_MS)
      return {"detached (the door did not answer)\n"};
    if (p[3].revents & POLLIN) {
      char number = 0;
      while (read(signal_pipe[0], &number, 1) == 1) {
        if (number == SIGWINCH) {
          winsize size{};
          if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) ioctl(master, TIOCSWINSZ, &size);
        } else {
          return {"detached (asked to end)\n"};
        }
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP)) {
      char keys[4096];
      const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
      if (n <= 0) return {"detached (this terminal has gone)\n"};
      if (std::memchr(keys, host::DETACH_KEY, static_cast<std::size_t>(n)) && detach_asked_ms < 0)
        detach_asked_ms = now_ms();
      to_door.append(keys, static_cast<std::size_t>(n));
    }
    if (!to_door.empty()) {
      const ssize_t n = write(master, to_door.data(), to_door.size());
      if (n > 0) to_door.erase(0, static_cast<std::size_t>(n));
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char screen[16384];
      const ssize_t n = read(master, screen, sizeof screen);
      if (n > 0) {
        // Blocking here is this program's only: the door's side of the pty
        // fills, and the door drops frames instead of waiting.
        show(screen, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // Every holder of the slave is gone: the door is, or let go.
        const std::string farewell = read_line(connection, 200);
        return {farewell.empty() ? "the door has gone\n" : farewell, !farewell.empty()};
      }
    }
    if (p[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      const std::string farewell = read_line(connection, 200);
      // What the door wrote before its last word is still shown.
      for (;;) {
        pollfd q{master, POLLIN, 0};
        if (poll(&q, 1, 50) <= 0) break;
        char screen[16384];
        const ssize_t n = read(master, screen, sizeof screen);
        if (n <= 0) break;
        show(screen, static_cast<std::size_t>(n));
      }
      return {farewell.empty() ? "the door has gone\n" : farewell, !farewell.empty()};
    }
  }
}

int attach(const std::string& which, bool view) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "quellix-sysop: attach needs a terminal\n");
    return 2;
  }
  host::DoorSocket door;
  const int fd = choose(which, door);
  if (fd < 0) return 1;
  const bool unicode = unicode_terminal();
  const char* term = std::getenv("TERM");
  // The RIPscrip screen as sixel images where this terminal shows them.
  const char* graphics = std::getenv("DOORKIT_GRAPHICS");
  const bool sixel = graphics && *graphics ? std::strcmp(graphics, "sixel") == 0 : host::terminal_shows_sixel(0, 1, 500);
  int master = -1, door_screen = -1, shell = -1;
  if (!make_relay_pty(master, door_screen, shell)) {
    std::fprintf(stderr, "quellix-sysop: cannot make a pty: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string request = std::string("attach view=") + (view ? "1" : "0") + " sixel=" + (sixel ? "1" : "0") +
                              " unicode=" + (unicode ? "1" : "0") +
                              " term=" + (term && *term && !std::strchr(term, ' ') ? term : "vt100") + "\n";
  const bool sent = send_request(fd, request, {door_screen, shell});
  close(door_screen);
  close(shell);
  const std::string reply = read_line(fd, 5000);
  if (!sent || reply.rfind("ok", 0) != 0) {
    std::fprintf(stderr, "quellix-sysop: %s", reply.empty() ? "the door did not answer\n" : printable(reply).c_str());
    return 1;
  }
  termios saved{};
  const bool have_modes = tcgetattr(STDIN_FILENO, &saved) == 0;
  termios raw = saved;
  cfmakeraw(&raw);
  if (have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(s, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);

  const Ending ending = relay(fd, master);

  // Without the door's goodbye its screen modes may still be on.
  if (!ending.from_door) write_all(STDOUT_FILENO, TERMINAL_RESET, sizeof TERMINAL_RESET - 1);
  if (have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  close(master);
  close(fd);
  std::printf("\nquellix-sysop: %s", printable(ending.words).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const option LONG_OPTIONS[] = {
      {"view", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  bool view = false;
  for (int c; (c = getopt_long(argc, argv, "hV", LONG_OPTIONS, nullptr)) != -1;) {
    switch (c) {
      case 'v':
        view = true;
        break;
      case 'h':
        std::printf("%s%s", SYNOPSIS, DESCRIPTION);
        return 0;
      case 'V':
        std::printf("quellix-sysop %s\n", host::quellix_version());
        return 0;
      default:
        std::fputs(SYNOPSIS, stderr);
        std::fputs("Try 'quellix-sysop --help'.\n", stderr);
        return 2;
    }
  }
  const std::vector<std::string> args(argv + optind, argv + argc);
  const bool listing = args.size() == 1 && args[0] == "list" && !view;
  const bool attaching = args.size() == 2 && args[0] == "attach";
  if (!listing && !attaching) {
    std::fputs(SYNOPSIS, stderr);
    std::fputs("Try 'quellix-sysop --help'.\n", stderr);
    return 2;
  }
  host::SysopPlaces places;
  if (std::string why; !host::sysop_places_from_environment(places, why)) {
    std::fprintf(stderr, "quellix-sysop: %s\n", why.c_str());
    return 1;
  }
  host::set_sysop_places(places);
  return listing ? list() : attach(args[1], view);
}
