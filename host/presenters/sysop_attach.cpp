#include "host/presenters/sysop_attach.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

#include "host/presenters/terminal_console.h"
#include "host/wiring/wiring.h"
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/session.h"

namespace host {
namespace {

// A request is one line; anything longer is not a client of ours.
constexpr std::size_t REQUEST_LIMIT = 256;
constexpr std::size_t MOST_SESSIONS = 8;

struct Attached {
  int connection = -1;
  int terminal_in = -1, terminal_out = -1;
  bool keyboard = false;
  bool detach = false;
  std::unique_ptr<TerminalConsole> console;
};

constexpr std::uint64_t NOTICE_US = 10'000'000;

int listener = -1;
std::uint64_t notice_until_us = 0;
std::string socket_path;
std::vector<std::unique_ptr<Attached>> sessions;
Attached* polling = nullptr;  // whose keys the sink is handling
std::array<std::string, 4> com_wirings;  // for the list's line kind

bool usable_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

void write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string clean(const char* s) {
  std::string out;
  for (std::size_t i = 0; s && s[i] && i < 80; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  return out;
}

std::string line_kind(const pc::DoorSession& s) {
  if (s.baud && *s.baud == 0) return "local";
  const int port = s.port ? *s.port : 1;
  const std::string kind = port >= 1 && port <= 4 ? com_wirings[port - 1] : "";
  if (kind.empty()) return "none";
  return kind.substr(0, kind.find(':'));
}

// One line for `quellix-sysop list`, tab-separated: node, pid, caller,
// door, minutes on, minutes left, line kind, attached.
std::string describe() {
  const pc::DoorSession* s = pc::described_session();
  std::string attached = "no";
  for (const auto& a : sessions) attached = a->keyboard ? "yes" : attached == "no" ? "view" : attached;
  return std::to_string(s && s->node ? *s->node : 0) + "\t" + std::to_string(getpid()) + "\t" + clean(s->caller) +
         "\t" + clean(s->door) + "\t" + std::to_string(s->minutes_on ? s->minutes_on() : 0) + "\t" +
         std::to_string(s->minutes_left ? s->minutes_left() : 0) + "\t" + line_kind(*s) + "\t" + attached + "\n";
}

void forget_fd(int fd) { pc::remove_wait_fd(fd); }

void drop(Attached& a, const char* farewell) {
  if (a.console) {
    pc::remove_display(a.console.get());
    a.console->shutdown();
    a.console.reset();
  }
  if (farewell) write_all(a.connection, farewell);
  for (int fd : {a.connection, a.terminal_in, a.terminal_out}) {
    if (fd < 0) continue;
    forget_fd(fd);
    close(fd);
  }
  a.connection = a.terminal_in = a.terminal_out = -1;
}

void attached_key(std::uint16_t word) {
  if (!polling) return;
  if ((word & 0xFF) == DETACH_KEY) {
    polling->detach = true;
  } else if (polling->keyboard) {
    pc::bios_keyboard_push(word);
  }
}

bool has_keyboard() {
  return std::any_of(sessions.begin(), sessions.end(), [](const auto& a) { return a->keyboard; });
}

// Reads the request with the descriptors that came along; false when the
// peer sent nothing sound.
bool read_request(int fd, std::string& request, std::vector<int>& fds) {
  char data[REQUEST_LIMIT];
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  iovec io{data, sizeof data - 1};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  pollfd p{fd, POLLIN, 0};
  // The client sends its request right after connecting; a silent one is dropped.
  if (poll(&p, 1, 200) <= 0) return false;
  const ssize_t n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      fds.push_back(received);
    }
  }
  if (n <= 0 || (msg.msg_flags & (MSG_CTRUNC | MSG_TRUNC))) return false;
  request.assign(data, static_cast<std::size_t>(n));
  return request.back() == '\n';
}

std::string field(const std::string& request, const std::string& name) {
  const std::size_t at = request.find(" " + name + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size() + 2;
  return request.substr(start, request.find_first_of(" \n", start) - start);
}

void serve(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || (peer.uid != geteuid() && peer.uid != 0)) {
    write_all(fd, "refused: only the door's own user and root may attach\n");
    close(fd);
    return;
  }
  std::string request;
  std::vector<int> fds;
  const bool sound = read_request(fd, request, fds);
  const auto close_received = [&fds] {
    for (int f : fds) close(f);
  };
  if (sound && request == "list\n") {
    write_all(fd, describe());
  } else if (sound && request.rfind("attach", 0) == 0 && fds.size() == 2) {
    const bool view = field(request, "view") == "1";
    if (!view && has_keyboard()) {
      write_all(fd, "refused: another sysop has the keyboard (attach --view to watch)\n");
    } else if (sessions.size() >= MOST_SESSIONS) {
      write_all(fd, "refused: too many sysops attached\n");
    } else {
      const std::string term = field(request, "term");
      auto a = std::make_unique<Attached>();
      a->console = open_terminal_console_on(fds[0], fds[1], term.empty() ? "vt100" : term.c_str(),
                                            field(request, "unicode") == "1", attached_key);
      if (a->console) {
        if (field(request, "sixel") == "1") a->console->show_graphics_as_sixel();
        write_all(fd, view ? "ok view\n" : "ok\n");
        a->connection = fd;
        a->terminal_in = fds[0];
        a->terminal_out = fds[1];
        a->keyboard = !view;
        pc::add_display(a->console.get());
        pc::add_wait_fd(fd);
        pc::add_wait_fd(a->console->input_fd());
        sessions.push_back(std::move(a));
        pc::refresh_displays();
        return;
      }
      write_all(fd, "refused: the door cannot use that terminal\n");
    }
  } else {
    write_all(fd, "refused: not a request of quellix-sysop\n");
  }
  close_received();
  close(fd);
}

void poll_sysop_console() {
  const pc::Machine& m = pc::machine();
  if (notice_until_us && m.wiring.clock->monotonic_us() >= notice_until_us) {
    if (m.run.sysop_notice == SHELL_REFUSED_NOTICE) pc::set_sysop_notice("");
    notice_until_us = 0;
  }
  if (listener < 0) {
    const pc::DoorSession* s = pc::described_session();
    if (!s) {
      pc::poll_again_soon();  // the socket is offered once the door knows its node
      return;
    }
    const std::string folder = sysop_socket_folder();
    if (folder.empty()) return;
    const std::string path =
        folder + "/node" + std::to_string(s->node ? *s->node : 0) + "-" + std::to_string(getpid()) + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
      if (fd >= 0) close(fd);
      listener = -2;  // not offered; the door runs on
      return;
    }
    chmod(path.c_str(), 0600);
    listener = fd;
    socket_path = path;
    pc::add_wait_fd(fd);
    std::atexit(withdraw_sysop_console);
  }
  if (listener < 0) return;
  for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) serve(client);

  for (auto& a : sessions) {
    // A client that went away (killed, its terminal closed) reads as the end.
    pollfd p{a->connection, POLLIN, 0};
    char byte;
    const bool gone = poll(&p, 1, 0) > 0 && recv(a->connection, &byte, 1, MSG_DONTWAIT) <= 0;
    polling = a.get();
    if (!gone) a->console->poll();
    polling = nullptr;
    if (a->console->needs_poll_soon()) pc::poll_again_soon();
    if (gone || a->console->input_ended()) {
      drop(*a, nullptr);
    } else if (a->detach) {
      drop(*a, "detached\n");
    }
  }
  sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [](const auto& a) { return a->connection < 0; }),
                 sessions.end());
}

}  // namespace

std::string sysop_socket_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    if (usable_folder(std::string(runtime) + "/quellix")) return std::string(runtime) + "/quellix";
  }
  if (geteuid() == 0 && usable_folder("/run/quellix")) return "/run/quellix";
  const std::string tmp = "/tmp/quellix-" + std::to_string(geteuid());
  return usable_folder(tmp) ? tmp : "";
}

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
    dup2(a.terminal_in, 0);
    dup2(a.terminal_out, 1);
    dup2(a.terminal_out, 2);
    for (int s : {SIGINT, SIGQUIT, SIGPIPE}) signal(s, SIG_DFL);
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
  // Attached terminals get their modes back and their clients the word.
  for (auto& a : sessions) drop(*a, "the door has ended\n");
  sessions.clear();
}

}  // namespace host
