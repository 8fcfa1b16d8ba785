// TCP lines: a listening one that answers one caller, like a modem, and a
// connecting one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/lines/lines.h"
#include "platform/machine.h"

namespace host {

namespace {

std::string address_text(const sockaddr* sa) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  const socklen_t len = sa->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(sa, len, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) return "";
  return sa->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

// The list may hold both IPv4 and IPv6 addresses. The caller must release it with freeaddrinfo;
// null means failure, with the reason in error.
addrinfo* resolve(const std::string& host, const std::string& port, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  return found;
}

// Starts out on the listening socket, not connected; answer() moves it to the caller's socket. The
// address is kept as text because the listening socket is gone by then.
class TcpListenLine : public FdLine {
 public:
  TcpListenLine(int fd, std::string address) : FdLine(fd, fd, false, false, true), address_(std::move(address)) {}
  void enable_telnet(bool on) { telnet_on_ = on; }
  const std::string& address() const { return address_; }

 protected:
  void answer() override {
    for (;;) {
      if (pc::termination_requested()) return;
      // The sysop may list the door, or attach to it, while it waits.
      pc::serve_host_while_waiting();
      pollfd p{read_fd_, POLLIN, 0};
      // The 100 ms limit sets how soon a request to end is noticed and the host is served again. A
      // timeout and an interrupted poll both go round once more.
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = accept4(read_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // A caller may hang up between poll and accept; the line then waits for the next one.
        // Other errors end the wait with nobody connected.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
        return;
      }
      connected_on(fd);  // one caller: the listening socket goes
      return;
    }
  }

 private:
  std::string address_;
};

// The first address that takes a socket: bound and listening, or connected.
// errno is the last address's failure.
int first_socket(addrinfo* found, bool listening, std::string& why, int backlog = 1) {
  why = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int on = 1;
    // Lets a restarted door bind its port while old connections still linger in TIME_WAIT.
    if (listening) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool ok = listening ? bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, backlog) == 0
                              : connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (ok) return fd;
    why = std::strerror(errno);
    // close may overwrite errno, and connect_while_the_board_starts reads it to decide whether to
    // try again.
    const int failure = errno;
    close(fd);
    errno = failure;
  }
  return -1;
}

}  // namespace

int listening_socket(const std::string& host, const std::string& port, int backlog, std::string& address,
                     std::string& error) {
  const std::string where = host.empty() ? "127.0.0.1" : host;
  addrinfo* found = resolve(where, port, true, error);
  if (!found) return -1;
  std::string why;
  const int fd = first_socket(found, true, why, backlog);
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot listen on " + where + ":" + port + ": " + why;
    return -1;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  address = address_text(reinterpret_cast<sockaddr*>(&bound));
  return fd;
}

std::unique_ptr<pc::Line> open_tcp_listen(const std::string& host, const std::string& port, bool telnet,
                                          std::string& error) {
  std::string address;
  const int fd = listening_socket(host, port, 1, address, error);
  if (fd < 0) return nullptr;
  auto line = std::make_unique<TcpListenLine>(fd, address);
  line->enable_telnet(telnet);
  return line;
}

std::unique_ptr<pc::Line> open_tcp_connect(const std::string& host, const std::string& port, bool telnet,
                                           std::string& error) {
  addrinfo* found = resolve(host, port, false, error);
  if (!found) return nullptr;
  std::string why;
  // Every attempt walks the same resolved list, so it may be freed only after the last one.
  const int fd = connect_while_the_board_starts([&] { return first_socket(found, false, why); });
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot connect to " + host + ":" + port + ": " + why;
    return nullptr;
  }
  return std::make_unique<FdLine>(fd, fd, true, telnet, true);
}

// The attempt must return a descriptor, or -1 with errno set. Only a refused connection or a
// missing socket path is tried again. The time counted is the pauses alone: a limit of 100 ms
// would allow six attempts, at 0, 20, 40, 60, 80 and 100.
int connect_while_the_board_starts(const std::function<int()>& attempt) {
  constexpr int PAUSE_MS = 20;
  for (unsigned waited_ms = 0;; waited_ms += PAUSE_MS) {
    const int fd = attempt();
    if (fd >= 0) return fd;
    const bool not_listening_yet = errno == ECONNREFUSED || errno == ENOENT;
    if (!not_listening_yet || waited_ms >= CONNECT_RETRY_MS || pc::termination_requested()) return -1;
    ::poll(nullptr, 0, PAUSE_MS);
  }
}

// Looks beneath any filters; a line that is no TCP listener is passed on to the WebSocket lookup.
std::string listening_address(const pc::Line& line) {
  auto* listen = dynamic_cast<const TcpListenLine*>(&bottom_line(line));
  return listen ? listen->address() : ws_listening_address(line);
}

}  // namespace host
