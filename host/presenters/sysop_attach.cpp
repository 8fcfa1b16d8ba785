#include "host/presenters/sysop_attach.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/files/cp437.h"
#include "host/presenters/sysop_sockets.h"
#include "host/presenters/terminal_console.h"
#include "host/process/child_program.h"
#include "host/wiring/wiring.h"
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/session.h"

namespace host {
namespace {

// A request is one line; anything longer is not a client of ours.
constexpr std::size_t REQUEST_LIMIT = 256;
constexpr std::size_t MOST_SESSIONS = 8;
// Connections whose request has not come yet, and how long it may take.
constexpr std::size_t MOST_WAITING = 8;
constexpr std::uint64_t REQUEST_US = 2'000'000;
constexpr int ACCEPTS_PER_POLL = 4;

struct Waiting {
  int connection = -1;
  std::string request;
  std::vector<int> fds;  // the descriptors that came with it
  std::uint64_t until_us = 0;
};

struct Attached {
  int connection = -1;
  int shell_terminal = -1;
  bool keyboard = false;
  bool detach = false;
  std::unique_ptr<TerminalConsole> console;
};

constexpr std::uint64_t NOTICE_US = 10'000'000;

int listener = -1;  // -2: not offered
std::uint64_t notice_until_us = 0;
std::string socket_path;
std::vector<Waiting> waiting;
std::vector<std::unique_ptr<Attached>> sessions;
Attached* polling = nullptr;  // whose keys the sink is handling
std::array<std::string, 4> com_wirings;  // for the list's line kind

// A reply goes out if the client takes it now; a client that does not read
// is no reason to wait.
void say(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_DONTWAIT | MSG_NOSIGNAL); }

// Names as the sysop's screen shows them: every byte the glyph code page
// 437 has for it, control codes included, in UTF-8.
std::string glyph_text(const char* s) {
  std::string out;
  for (std::size_t i = 0; s && s[i] && i < 80; ++i) out += cp437_to_utf8(static_cast<std::uint8_t>(s[i]));
  return out;
}

// The kind of line, in a word: what its wiring starts with (tcp-listen,
// stdio, fd, ...; a device path is serial), door32 for the handle a
// DOOR32.SYS named.
std::string line_kind(const pc::DoorSession& s) {
  if (s.baud && *s.baud == 0) return "local";
  const int port = s.port ? *s.port : 1;
  const pc::HandedOverLine& handed = pc::machine().run.handed_over_line;
  const std::string wiring = port >= 1 && port <= 4 ? com_wirings[port - 1] : "";
  if (wiring.empty()) return handed.port == port ? "door32" : "none";
  if (wiring.front() == '/') return "serial";
  return wiring.substr(0, wiring.find_first_of(":,"));
}

// The door's line still waits for its caller (its notice is up).
bool line_waiting() {
  const std::string& notice = pc::machine().run.sysop_notice;
  return !notice.empty() && notice != SHELL_REFUSED_NOTICE;
}

// One line for `quellix-sysop list`, tab-separated: node, pid, caller,
// door, minutes on, minutes left (both "-" while the line waits for its
// caller, before the call's time starts), line kind, attached (waiting).
std::string describe() {
  const pc::DoorSession* s = pc::described_session();
  std::string attached = "no";
  for (const auto& a : sessions) attached = a->keyboard ? "yes" : attached == "no" ? "view" : attached;
  const bool for_caller = line_waiting();
  if (for_caller && attached == "no") attached = "waiting";
  const std::string on = for_caller ? "-" : std::to_string(s->minutes_on ? s->minutes_on() : 0);
  const std::string left = for_caller ? "-" : std::to_string(s->minutes_left ? s->minutes_left() : 0);
  return std::to_string(s && s->node ? *s->node : 0) + "\t" + std::to_string(getpid()) + "\t" + glyph_text(s->caller) +
         "\t" + glyph_text(s->door) + "\t" + on + "\t" + left + "\t" + line_kind(*s) + "\t" + attached + "\n";
}

void forget_fd(int fd) { pc::remove_wait_fd(fd); }

void close_waiting(Waiting& w) {
  forget_fd(w.connection);
  close(w.connection);
  for (int fd : w.fds) close(fd);
  w.connection = -1;
  w.fds.clear();
}

bool has_keyboard() {
  return std::any_of(sessions.begin(), sessions.end(), [](const auto& a) { return a->keyboard; });
}

// The program's standard output (the shell's banner, DOS messages) is the
// local screen's while a sysop has the keyboard, as at a console.
void follow_keyboard() {
  if (!pc::machine().wiring.terminal) pc::show_standard_output_on_screen(has_keyboard());
}

void drop(Attached& a, const char* farewell) {
  if (a.console) {
    pc::remove_display(a.console.get());
    forget_fd(a.console->input_fd());
    a.console->shutdown();
    a.console.reset();
  }
  if (farewell) say(a.connection, farewell);
  forget_fd(a.connection);
  close(a.connection);
  if (a.shell_terminal >= 0) close(a.shell_terminal);
  a.connection = a.shell_terminal = -1;
  a.keyboard = false;
}

void attached_key(std::uint16_t word) {
  if (!polling) return;
  if ((word & 0xFF) == DETACH_KEY) {
    polling->detach = true;
  } else if (polling->keyboard) {
    pc::bios_keyboard_push(word);
  }
}

// What has come of the request: 1 whole, 0 not yet, -1 nothing sound.
int read_request(Waiting& w) {
  char data[REQUEST_LIMIT];
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  iovec io{data, REQUEST_LIMIT - w.request.size()};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(w.connection, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      w.fds.push_back(received);
    }
  }
  if (n == 0 || (msg.msg_flags & MSG_CTRUNC) || w.fds.size() > 2) return -1;
  w.request.append(data, static_cast<std::size_t>(n));
  const std::size_t end = w.request.find('\n');
  if (end != std::string::npos) return end + 1 == w.request.size() ? 1 : -1;
  return w.request.size() < REQUEST_LIMIT - 1 ? 0 : -1;
}

std::string field(const std::string& request, const std::string& name) {
  const std::size_t at = request.find(" " + name + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size() + 2;
  return request.substr(start, request.find_first_of(" \n", start) - start);
}

// Serves a whole request; the connection either joins the sessions or is
// closed with an answer.
void serve(Waiting& w) {
  const std::string& request = w.request;
  if (request == "list\n") {
    say(w.connection, describe());
  } else if (request.rfind("attach ", 0) == 0 && w.fds.size() == 2) {
    const bool view = field(request, "view") == "1";
    if (!view && has_keyboard()) {
      say(w.connection, "refused: another sysop has the keyboard (attach --view to watch)\n");
    } else if (sessions.size() >= MOST_SESSIONS) {
      say(w.connection, "refused: too many sysops attached\n");
    } else {
      const std::string term = field(request, "term");
      auto a = std::make_unique<Attached>();
      a->console = open_terminal_console_on(w.fds[0], term.empty() ? "vt100" : term.c_str(),
                                            field(request, "unicode") == "1", attached_key);
      if (a->console) {
        if (field(request, "sixel") == "1") a->console->show_graphics_as_sixel();
        say(w.connection, view ? "ok view\n" : "ok\n");
        close(w.fds[0]);  // the console keeps its own
        a->connection = w.connection;
        a->shell_terminal = w.fds[1];
        a->keyboard = !view;
        w.connection = -1;
        w.fds.clear();
        pc::add_display(a->console.get());
        pc::add_wait_fd(a->console->input_fd());
        sessions.push_back(std::move(a));
        follow_keyboard();
        pc::refresh_displays();
        return;
      }
      say(w.connection, "refused: the door cannot use that terminal\n");
    }
  } else {
    say(w.connection, "refused: not a request of quellix-sysop\n");
  }
  close_waiting(w);
}

void offer_socket() {
  const pc::DoorSession* s = pc::described_session();
  if (!s) {
    pc::poll_again_soon();  // the socket is offered once the door knows its node
    return;
  }
  listener = -2;  // unless all goes well: the door runs on without
  const std::string folder = sysop_socket_folder();
  if (folder.empty()) return;
  clear_folder_for_door(folder);
  const std::string path =
      folder + "/node" + std::to_string(s->node ? *s->node : 0) + "-" + std::to_string(getpid()) + ".sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  unlink(path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  // In a folder the sysop group may look into, its members may connect; who
  // may attach is still the peer's credentials.
  struct stat where {};
  const bool group_folder = stat(folder.c_str(), &where) == 0 && (where.st_mode & 0050) == 0050;
  chmod(path.c_str(), group_folder ? 0666 : 0600);
  listener = fd;
  socket_path = path;
  pc::add_wait_fd(fd);
  std::atexit(withdraw_sysop_console);
}

std::uint64_t now_us() { return pc::machine().wiring.clock->monotonic_us(); }

void accept_clients() {
  for (int i = 0; i < ACCEPTS_PER_POLL; ++i) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    if (!peer_may_attach(client)) {
      say(client, "refused: only the door's own user and root may attach (and the " + sysop_places().group +
                      " group)\n");
      close(client);
    } else if (waiting.size() >= MOST_WAITING) {
      say(client, "refused: too many requests at once\n");
      close(client);
    } else {
      waiting.push_back(Waiting{client, "", {}, now_us() + REQUEST_US});
      pc::add_wait_fd(client);
    }
  }
  pc::poll_again_soon();  // more may be queued: the next poll takes them
}

void read_requests() {
  const std::uint64_t now = now_us();
  for (Waiting& w : waiting) {
    const int state = read_request(w);
    if (state == 1) {
      serve(w);
    } else if (state < 0 || now >= w.until_us) {
      close_waiting(w);
    }
  }
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](const Waiting& w) { return w.connection < 0; }),
                waiting.end());
  if (!waiting.empty()) pc::poll_again_soon();  // their deadlines
}

void poll_sessions() {
  for (auto& a : sessions) {
    // A client that went away (killed, its terminal closed) reads as the end.
    char byte;
    const ssize_t got = recv(a->connection, &byte, 1, MSG_DONTWAIT);
    const bool gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    polling = a.get();
    if (!gone) a->console->poll();
    polling = nullptr;
    if (a->console->needs_poll_soon()) pc::poll_again_soon();
    if (gone || a->console->input_ended()) {
      drop(*a, nullptr);
    } else if (a->console->stalled()) {
      drop(*a, TERMINAL_STALLED);
    } else if (a->detach) {
      drop(*a, DETACHED);
    }
  }
  sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [](const auto& a) { return a->connection < 0; }),
                 sessions.end());
  follow_keyboard();
}

void poll_sysop_console() {
  const pc::Machine& m = pc::machine();
  if (notice_until_us && m.wiring.clock->monotonic_us() >= notice_until_us) {
    if (m.run.sysop_notice == SHELL_REFUSED_NOTICE) pc::set_sysop_notice("");
    notice_until_us = 0;
  }
  if (listener == -1) offer_socket();
  if (listener < 0) return;
  accept_clients();
  read_requests();
  poll_sessions();
}

}  // namespace

void refuse_shell_without_sysop() {
  const pc::Machine& m = pc::machine();
  // A waiting line's notice says more; it is not covered.
  const std::string& notice = m.run.sysop_notice;
  if (!notice.empty() && notice != SHELL_REFUSED_NOTICE) return;
  pc::set_sysop_notice(SHELL_REFUSED_NOTICE);
  notice_until_us = m.wiring.clock->monotonic_us() + NOTICE_US;
  if (!notice_until_us) notice_until_us = 1;
}

void offer_sysop_console(const std::array<std::string, 4>& com_port_wirings) {
  com_wirings = com_port_wirings;
  pc::add_poller(poll_sysop_console);
  // The socket is there as soon as the door knows its node, not at its
  // next wake-up, which may be a minute away.
  pc::set_session_listener(poll_sysop_console);
}

bool run_shell_for_attached_sysop(const std::string& shell, int& status) {
  const auto it = std::find_if(sessions.begin(), sessions.end(), [](const auto& a) { return a->keyboard; });
  if (it == sessions.end()) return false;
  Attached& a = **it;
  a.console->suspend();
  const pid_t child = fork();
  if (child == 0) {
    // The relay's pty is the shell's own terminal: job control, Ctrl-C, and
    // a hang-up when the sysop's client lets go of it.
    setsid();
    for (int fd : {0, 1, 2}) dup2(a.shell_terminal, fd);
    ioctl(0, TIOCSCTTY, 0);
    prepare_child_program();
    execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  status = -1;
  if (child > 0) {
    int raw = 0;
    wait_for_shell(child, raw);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  a.console->resume();
  return true;
}

void withdraw_sysop_console() {
  if (!socket_path.empty()) unlink(socket_path.c_str());
  socket_path.clear();
  for (Waiting& w : waiting) close_waiting(w);
  waiting.clear();
  // Attached terminals get their modes back and their clients the word.
  for (auto& a : sessions) drop(*a, DOOR_ENDED);
  sessions.clear();
}

}  // namespace host
