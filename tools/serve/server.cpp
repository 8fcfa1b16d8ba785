/*
 * Takes rlogin, telnet and WebSocket callers on one epoll loop, learns what it can of their name,
 * character set and window size, and hands the socket to a door process in a numbered node. run()
 * sends each event to its handler by tag and then expires deadlines. A connection moves from phase
 * to phase until check_settled() finds nothing more awaited and calls start_door(), which gives
 * the door the socket and drops the server's copy. From then on the node holds the state:
 * door_output() logs what the door writes, and reap() frees the node. start() must succeed before
 * run().
 */
#include "tools/serve/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/filters/charset_probe.h"
#include "host/filters/rlogin_filter.h"
#include "host/process/test_clock.h"
#include "tools/serve/drop_file.h"

extern char** environ;

namespace serve {

using host::PrefixMatch;

namespace {

// Tags in epoll's data: what kind of descriptor, and which.
enum : std::uint64_t { SIGNALS = 1, LISTENER = 2, CONNECTION = 3, DOOR_OUTPUT = 4 };
// The kind goes into the upper 32 bits and the value into the lower 32, so listener 1 becomes
// 0x200000001. run() splits it again with a shift and a mask. Descriptors, listener indexes and
// node numbers are never negative here and fit the lower half.
std::uint64_t tag(std::uint64_t kind, std::uint64_t value) { return kind << 32 | value; }

constexpr std::size_t BUSY_SCREEN_LIMIT = 64 * 1024;
constexpr std::size_t HELD_INPUT_LIMIT = 256;
// Where a line of door output is cut for the log, so that a door which never writes a newline
// cannot grow its node's buffer without end.
constexpr std::size_t DOOR_LINE_LIMIT = 400;
// How long a name's CR waits for the NUL or line feed that may come in a later packet.
constexpr std::chrono::milliseconds COMPANION_WAIT{250};
// The time a caller has to take its last bytes: the busy screen, a closing message, or what must
// be out before the door starts.
constexpr std::chrono::seconds BUSY_TIME{5};
// What a caller may be owed in answers (telnet's, pongs) before it reads.
constexpr std::size_t ANSWERS_LIMIT = 16384;
const char DEFAULT_BUSY_SCREEN[] = "\r\nSorry, all nodes are in use. Please call again later.\r\n";
const char UNTAGGED_FOLDER[] = "_untagged";

// What the doors get from the server's own environment: not the variables
// the server sets for each door, nor those that describe the server itself.
bool inherited(const std::string& name) {
  // door_environment() puts the --setenv values through this list too, so a sysop's value for one
  // of these names is dropped and cannot contradict what start_door() adds for the door.
  static const char* const MANAGED[] = {"BBSDEV_DRP",     "DOORKIT_DATA_FOLDER", "DOORKIT_DOOR32_LINE", "DOORKIT_COM1",
                                        "DOORKIT_COM2",   "DOORKIT_COM3",        "DOORKIT_COM4",        "DOORKIT_DROP_FOLDER",
                                        "NOTIFY_SOCKET",  "LISTEN_FDS",          "LISTEN_PID",          "LISTEN_FDNAMES",
                                        "JOURNAL_STREAM", "WATCHDOG_USEC",       "WATCHDOG_PID",        "TERM",
                                        "LINES",          "COLUMNS",             "DOORKIT_TEST_CLOCK"};
  return std::none_of(std::begin(MANAGED), std::end(MANAGED), [&](const char* m) { return name == m; });
}

// An IPv4 peer reads as host:port. Every other family is read as IPv6 and gets brackets, which
// keep the port's colon apart from those of the address.
std::string address_text(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    port = ntohs(a.sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
  inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
  port = ntohs(a.sin6_port);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

// For IPv4 the first byte decides, as the whole 127 block is loopback. An IPv6 socket can report
// an IPv4 peer in mapped form, with the four IPv4 bytes starting at index 12, so that form gets
// the same test.
bool is_loopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
  }
  const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
}

// The address bytes the allow-list compares, v4-mapped IPv6 as IPv4.
int address_bytes(const sockaddr_storage& address, const std::uint8_t*& bytes) {
  // The pointer given back points into `address`, so it can be used only as long as that object
  // lives. The family returned tells how many bytes stand behind it: 4 for AF_INET, 16 for
  // AF_INET6.
  if (address.ss_family == AF_INET) {
    bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    return AF_INET;
  }
  const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    bytes = a.s6_addr + 12;
    return AF_INET;
  }
  bytes = a.s6_addr;
  return AF_INET6;
}

// Whole seconds, cut and not rounded: 59.9 seconds read as "59 s".
std::string seconds_since(Clock::time_point start) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()) + " s";
}

// Turns a waitpid() status into log text: an exit with 1 gives "status 1", a death by SIGTERM
// "signal 15 (SIGTERM)". sigabbrev_np() returns null for a number it has no name for, and the
// bracket is then left out.
std::string exit_text(int status) {
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (SIG") + name + ")" : "");
  }
  return "status ?";
}

// Where a cursor report starts `text`: whole (its length and column set),
// part, or none.
PrefixMatch cursor_report_at_front(const std::string& text, std::size_t& length, int& column) {
  // Prefixes are tried from the shortest up, so the length found ends with the report and keys
  // typed right behind it stay outside. Text that may still become a report is `part` up to 15
  // bytes; at 16 it becomes `none`, so an endless sequence cannot keep the probe open. Empty text
  // is `part`.
  for (std::size_t end = 1; end <= text.size() && end <= 16; ++end) {
    const int state = host::cursor_report_state(text.substr(0, end));
    if (state < 0) return PrefixMatch::none;
    if (state == 1) {
      std::size_t at = 0;
      host::find_cursor_report(text.substr(0, end), at, length, column);
      return PrefixMatch::whole;
    }
  }
  return text.size() >= 16 ? PrefixMatch::none : PrefixMatch::part;
}

// A folder only this account may enter, made if missing; false when it is
// someone else's or others may write in it.
bool private_folder(const std::string& path, std::string& why) {
  // A folder that is already there is no error at this point; the checks below decide whether it
  // will do.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  // lstat does not follow a symbolic link, so a link standing in the folder's place fails S_ISDIR.
  // The last test wants no permission for group or others: 0700 & 077 is 0 and passes, 0750 & 077
  // is 050 and does not.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    why = path + " is not a folder of this account's alone (mode 0700)";
    return false;
  }
  return true;
}

// Runs in the door's child just before exec, so it makes system calls only. Where close_range
// fails, as on a kernel that lacks it, the descriptors are closed one by one up to 65535.
void close_from(int first) {
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (int fd = first; fd < 65536; ++fd) close(fd);
}

// Every door's environment but the variables of its own call: the server's
// own less what it sets or what describes the server, the headless screen,
// and the sysop's --setenv values.
std::vector<std::string> door_environment(const Settings& settings) {
  // These two defaults come first in the list, so a --setenv value of the same name, pushed after
  // them, replaces them in the last loop.
  std::vector<std::pair<std::string, std::string>> ours = {{"DOORKIT_SCREEN", "none"}, {"DOORKIT_GRAPHICS", "none"}};
  for (const auto& v : settings.environment) {
    if (inherited(v.first)) ours.push_back(v);
  }
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (inherited(name) && std::none_of(ours.begin(), ours.end(), [&](const auto& o) { return o.first == name; })) {
      environment.push_back(entry);
    }
  }
  // The later entry wins: with --setenv DOORKIT_SCREEN=x the "none" added on an earlier round is
  // erased before "x" goes in. The prefix holds the "=", so a variable whose name only begins the
  // same way is left alone.
  for (const auto& variable : ours) {
    const std::string prefix = variable.first + "=";
    std::erase_if(environment, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    environment.push_back(prefix + variable.second);
  }
  return environment;
}

// The descriptors of a test's clock (DOORKIT_TEST_CLOCK=CLOCK,WAKE), when the
// first really is one: a sealed page of the clock's size with its magic,
// which nothing but a test hands a server.
bool test_clock_descriptors(int& clock_fd, int& wake_fd) {
  const char* value = std::getenv("DOORKIT_TEST_CLOCK");
  if (!value || std::sscanf(value, "%d,%d", &clock_fd, &wake_fd) != 2 || clock_fd < 0 || wake_fd < 0) return false;
  constexpr int SEALS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
  struct stat st{};
  std::uint64_t magic = 0;
  return (fcntl(clock_fd, F_GET_SEALS) & SEALS) == SEALS && fstat(clock_fd, &st) == 0 &&
         st.st_size == static_cast<off_t>(sizeof(host::TestClockPage)) &&
         pread(clock_fd, &magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
         magic == host::TestClockPage::MAGIC && fcntl(wake_fd, F_GETFD) >= 0;
}

}  // namespace

// Sends one datagram to the service manager and does nothing when NOTIFY_SOCKET is unset, empty or
// too long for a socket address. Failures are dropped without a word, because a lost notice must
// not stop the server.
void notify_systemd(const std::string& state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // The length ends with the last byte of the path. In an abstract address a further zero byte
  // would count as part of the name and reach a different socket.
  sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
  close(fd);
}

Server::Server(CommandLine line, Settings settings, Log& log)
    : line_(std::move(line)), settings_(std::move(settings)), log_(log) {}

// Closes what is still open, also after a start() that failed half way. Doors are not ended here;
// shut_down() does that. An HTTP connection gives up its descriptor first, because it is closed
// here.
Server::~Server() {
  for (auto& [fd, c] : connections_) {
    if (c->http) c->http->take_fd();
    close(fd);
  }
  for (auto& l : listeners_) {
    if (l.fd >= 0) close(l.fd);
  }
  for (auto& n : nodes_) {
    if (n.output >= 0) close(n.output);
  }
  if (signal_fd_ >= 0) close(signal_fd_);
  if (epoll_ >= 0) close(epoll_);
}

const char* Server::kind_name(Kind kind) {
  switch (kind) {
    case Kind::Rlogin: return "rlogin";
    case Kind::Telnet: return "telnet";
    case Kind::Web: return "ws";
  }
  return "?";
}

// Resolves the address, checks it, and binds a listening socket; `listener` is written only on
// success. Only the first address the resolver returns is used. The loopback test comes before the
// socket is made, so without --public a public address is never bound, not even for a moment.
bool Server::open_listener(Kind kind, const std::string& spec, Listener& listener) {
  const std::string what = kind_name(kind);
  std::string host;
  int port = 0;
  split_host_port(spec, host, port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int e = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); e != 0) {
    log_.error(what + ": cannot find " + spec + ": " + gai_strerror(e));
    return false;
  }
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  const socklen_t length = found->ai_addrlen;
  freeaddrinfo(found);
  if (!is_loopback(address) && !settings_.public_bind) {
    log_.error(what + ": " + address_text(address) + " is not a loopback address; " + what +
               " callers are not authenticated, so binding it needs --public");
    return false;
  }
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    log_.error(what + ": cannot listen on " + address_text(address) + ": " + std::strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  // The address is read back from the socket because a spec with port 0 lets the system choose the
  // port, and the log must show the one chosen. `spec` is kept as written, since reload() compares
  // it to find listeners that have not changed.
  socklen_t bound_length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &bound_length);
  listener = Listener{kind, spec, address_text(address), fd};
  if (!is_loopback(address)) {
    log_.warning("warning: " + what + " on " + listener.name + " takes callers from other machines; " + what +
                 " callers are not authenticated: whoever reaches it can be anyone");
  }
  return true;
}

bool Server::load_busy_screen(const Settings& settings, std::string& text) {
  if (settings.busy_screen.empty()) {
    text = DEFAULT_BUSY_SCREEN;
    return true;
  }
  std::ifstream in(settings.busy_screen, std::ios::binary);
  // One byte more than the limit is asked for, to tell a file that just fits from one that is too
  // long: 65536 bytes pass, and 65537 are refused. A short read sets eof and is normal, but an
  // empty file is refused. `text` changes only on success, so reload() can keep the old screen.
  std::string read(BUSY_SCREEN_LIMIT + 1, '\0');
  in.read(read.data(), static_cast<std::streamsize>(read.size()));
  if (in.bad() || (!in && !in.eof()) || in.gcount() == 0) {
    log_.error("cannot read the busy screen " + settings.busy_screen);
    return false;
  }
  if (static_cast<std::size_t>(in.gcount()) > BUSY_SCREEN_LIMIT) {
    log_.error("the busy screen " + settings.busy_screen + " is over 64 KiB");
    return false;
  }
  read.resize(static_cast<std::size_t>(in.gcount()));
  text = read;
  return true;
}

// Without a WebSocket listener no page is needed: the folder is left untouched and the load counts
// as a success.
bool Server::load_web_folder(const Settings& settings, host::WebFolder& folder) {
  if (settings.ws.empty()) return true;
  const std::string where = settings.web_folder.empty() ? host::default_web_folder() : settings.web_folder;
  std::string error;
  if (where.empty()) {
    log_.error("ws: cannot find the web page (share/quellix/web); web-folder names its folder");
    return false;
  }
  if (!folder.load(where, error)) {
    log_.error("ws: " + error);
    return false;
  }
  return true;
}

// Sets everything up in an order that lets a failure end it early: signals, files and folder
// first, then all listeners, and only after the last one has opened are they watched. READY goes
// to systemd at the end, when callers can be taken. On failure the destructor closes what was
// opened.
bool Server::start() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGCHLD, SIGHUP, SIGTERM, SIGINT}) sigaddset(&set, s);
  // A signalfd reports only signals that are blocked in the process, so these four must already be
  // blocked when start() is called. Otherwise they would act in their usual way and SIGTERM would
  // end the server without shut_down().
  signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (epoll_ < 0 || signal_fd_ < 0) {
    log_.error(std::string("cannot start: ") + std::strerror(errno));
    return false;
  }
  epoll_event e{EPOLLIN, {}};
  e.data.u64 = tag(SIGNALS, 0);
  epoll_ctl(epoll_, EPOLL_CTL_ADD, signal_fd_, &e);
  std::string why;
  if (!load_busy_screen(settings_, busy_text_) || !load_web_folder(settings_, web_folder_) ||
      !private_folder(node_folder_base(), why)) {
    if (!why.empty()) log_.error(why);
    return false;
  }
  // Room for the longest message in one frame with the largest WebSocket header: 2 bytes, 8 of
  // extended length and 4 of mask make 14. web_input() relies on this size to tell a frame that is
  // still arriving from one that can never fit.
  frames_.resize(host::WebSocket::MESSAGE_LIMIT + 14);
  // A failed check can leave numbers in one or both variables, so both go back to -1. Later code
  // tests only test_clock_fd_ and takes the answer for the pair.
  if (!test_clock_descriptors(test_clock_fd_, test_wake_fd_)) test_clock_fd_ = test_wake_fd_ = -1;
  for (const auto& [kind, spec] : {std::pair{Kind::Rlogin, settings_.rlogin}, std::pair{Kind::Telnet, settings_.telnet},
                                   std::pair{Kind::Web, settings_.ws}}) {
    if (spec.empty()) continue;
    Listener l;
    if (!open_listener(kind, spec, l)) return false;
    listeners_.push_back(l);
  }
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    epoll_event le{EPOLLIN, {}};
    le.data.u64 = tag(LISTENER, i);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, listeners_[i].fd, &le);
    log_.info("listener up: " + std::string(kind_name(listeners_[i].kind)) + " on " + listeners_[i].name);
  }
  nodes_.resize(static_cast<std::size_t>(settings_.max_nodes));
  door_environment_ = door_environment(settings_);
  notify_systemd("READY=1\nSTATUS=" + std::to_string(settings_.max_nodes) + " nodes free");
  return true;
}

// The first that is set wins: the configured folder, systemd's runtime directory, the user's
// runtime directory, then a folder under /tmp with the user id in its name. RUNTIME_DIRECTORY may
// list several paths with colons between them, of which the first is taken.
std::string Server::node_folder_base() const {
  if (!settings_.node_folder.empty()) return settings_.node_folder;
  if (const char* d = std::getenv("RUNTIME_DIRECTORY"); d && *d) return std::string(d).substr(0, std::string(d).find(':'));
  if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d) return std::string(d) + "/quellix-serve";
  return "/tmp/quellix-serve-" + std::to_string(geteuid());
}

// One turn waits for events or the nearest deadline, handles the events, then expires what is due.
// stopping_ is looked at only between turns, so the events already fetched are finished before
// shut_down() runs.
int Server::run() {
  std::vector<epoll_event> events(256);
  while (!stopping_) {
    const auto deadline = next_deadline();
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      // Rounded up, because 0.4 ms cut to 0 would make epoll_wait return at once, again and again,
      // until the deadline came. A deadline already past gives 0, and a distant one is capped at
      // 60 s, after which the loop simply computes it anew.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    }
    const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
    // An interrupted wait is no failure: n is -1, the event loop below does not run, and deadlines
    // are still checked.
    if (n < 0 && errno != EINTR) {
      log_.error(std::string("epoll: ") + std::strerror(errno));
      break;
    }
    for (int i = 0; i < n; ++i) {
      const std::uint64_t kind = events[i].data.u64 >> 32;
      const std::uint64_t value = events[i].data.u64 & 0xffffffffu;
      if (kind == SIGNALS) {
        signals();
      } else if (kind == LISTENER && value < listeners_.size()) {
        accept_callers(listeners_[value]);
      } else if (kind == CONNECTION) {
        connection_event(static_cast<int>(value), events[i].events);
      } else if (kind == DOOR_OUTPUT) {
        door_output(static_cast<int>(value), false);
      }
    }
    expire(Clock::now());
  }
  shut_down();
  return 0;
}

// A node counts only while its door runs: first the time for SIGTERM, then, once that is sent, the
// time for SIGKILL. After SIGKILL nothing is left to time, as SIGCHLD reports the end. max() tells
// run() to wait without a timeout.
Clock::time_point Server::next_deadline() const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [fd, c] : connections_) next = std::min(next, c->deadline);
  for (const auto& n : nodes_) {
    if (n.pid == 0) continue;
    if (n.timed && !n.term_sent) next = std::min(next, n.term_at);
    if (n.term_sent && !n.kill_sent) next = std::min(next, n.kill_at);
  }
  if (accept_paused_until_ != Clock::time_point{}) next = std::min(next, accept_paused_until_);
  return next;
}

// Takes callers until accept4 has none left and gives each a first phase by kind: a web caller
// speaks HTTP, an rlogin caller sends its handshake, and a telnet caller is greeted at once. The
// allow-list is checked before the connection is stored, so a refused address costs only a log
// line and a close.
void Server::accept_callers(Listener& listener) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: stop taking callers for a moment rather than
        // spin on a listener that stays readable.
        log_.warning(std::string("cannot take callers: ") + std::strerror(errno));
        // All listeners leave epoll, since the shortage concerns every one of them. expire() puts
        // them back when accept_paused_until_ has passed, and next_deadline() makes sure the loop
        // wakes for it.
        for (auto& l : listeners_) epoll_ctl(epoll_, EPOLL_CTL_DEL, l.fd, nullptr);
        accept_paused_until_ = Clock::now() + std::chrono::seconds(1);
      }
      return;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->kind = listener.kind;
    c->serial = ++serial_;
    c->caller.listener = kind_name(listener.kind);
    c->caller.peer = address_text(peer);
    const std::uint8_t* bytes = nullptr;
    const int family = address_bytes(peer, bytes);
    if (!settings_.allow_from.empty() &&
        std::none_of(settings_.allow_from.begin(), settings_.allow_from.end(),
                     [&](const Network& n) { return n.holds(family, bytes); })) {
      log_.info("refused: " + c->caller.peer + " " + c->caller.listener + ": the address is not allowed");
      close(fd);
      continue;
    }
    // Too many unfinished handshakes: the oldest goes, so a flood of them
    // never keeps out the caller who has just arrived.
    std::size_t waiting = 0;
    // Age is judged by serial, because descriptor numbers are reused and do not show who came
    // first. With max_pending 20 and 20 waiting, the oldest goes and the newcomer makes it 20
    // again. Callers who hold a node or are being sent away do not count.
    Connection* oldest = nullptr;
    for (auto& [other_fd, other] : connections_) {
      if (other->node != 0 || other->phase == Phase::Busy || other->phase == Phase::Draining) continue;
      ++waiting;
      if (!oldest || other->serial < oldest->serial) oldest = other.get();
    }
    if (oldest && waiting >= static_cast<std::size_t>(settings_.max_pending)) {
      refuse(*oldest, "dropped: " + std::to_string(waiting) + " handshakes are unfinished");
    }
    Connection& conn = *c;
    connections_[fd] = std::move(c);
    // A caller's keys go out one by one, as the door's own listening lines send them.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    epoll_event e{EPOLLIN, {}};
    e.data.u64 = tag(CONNECTION, static_cast<std::uint64_t>(fd));
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    conn.watched = EPOLLIN;
    if (conn.kind == Kind::Web) {
      conn.phase = Phase::Http;
      conn.http = std::make_unique<host::HttpConnection>(fd, Clock::now());
      conn.deadline = conn.http->deadline();
      continue;
    }
    if (conn.kind == Kind::Rlogin) {
      conn.phase = Phase::Handshake;
      conn.deadline = Clock::now() + HANDSHAKE_TIME;
      continue;
    }
    // This only looks and reserves nothing. A telnet caller gets a node in check_settled(), after
    // the name is in, so nobody holds one while sitting at the prompt. If two callers pass here
    // with one node left, the second to finish is told that all are in use.
    if (!node_free()) {
      busy(conn);
      continue;
    }
    conn.phase = Phase::Settle;
    conn.deadline = Clock::now() + LOGIN_TIME;
    conn.out = conn.telnet.opening();
    // The probe is text whose effect on the cursor depends on the character set. The terminal's
    // cursor report comes back as ordinary input and telnet_data() reads the answer from its
    // column. With a fixed setting nothing is asked.
    if (settings_.charset == "auto") {
      conn.out += host::PROBE;
      conn.probe_wait = true;
      conn.probe_until = Clock::now() + PROBE_WAIT;
    } else {
      conn.caller.charset = settings_.charset == "utf8" ? "UTF-8" : "IBM437";
    }
    send(conn);
    check_settled(conn);
  }
}

void Server::connection_event(int fd, std::uint32_t events) {
  const auto found = connections_.find(fd);
  // An earlier event of the same batch may have closed this connection, so a descriptor that is no
  // longer in the map is passed over.
  if (found == connections_.end()) return;
  Connection& c = *found->second;
  if (c.phase == Phase::Http) {
    web_http(c, events);
    return;
  }
  if (events & EPOLLOUT) {
    // send() may drop the connection, and check_settled() may drop it or hand it to a door. Either
    // destroys `c`, so after each call the map is asked by the local `fd` before `c` is touched
    // again.
    send(c);
    if (!connections_.count(fd)) return;
    // The last bytes owed may have been all a settled caller waited for.
    if (c.phase == Phase::Settle && c.out.empty() && !c.urgent) check_settled(c);
    if (!connections_.count(fd)) return;
  }
  if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
  switch (c.phase) {
    case Phase::Handshake:
      rlogin_handshake(c);
      break;
    case Phase::Http:
      break;
    case Phase::Settle:
      if (c.kind == Kind::Rlogin) {
        settle_rlogin(c);
      } else if (c.kind == Kind::Web) {
        web_input(c);
      } else {
        telnet_input(c);
      }
      break;
    case Phase::Login:
    case Phase::Companion:
      if (c.kind == Kind::Web) {
        web_input(c);
      } else {
        telnet_input(c);
      }
      break;
    case Phase::Busy:
    case Phase::Draining: {
      // The caller has been told goodbye, so what it still sends is read and thrown away until it
      // hangs up. Closing a socket with unread input can send a reset, which could cost the caller
      // the text not yet shown. The deadline set with Phase::Busy ends the wait if the caller
      // never hangs up.
      char scrap[4096];
      const ssize_t n = recv(c.fd, scrap, sizeof scrap, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) close_connection(fd);
      break;
    }
  }
}

// The bytes are really taken from the socket here, not peeked at. Nothing meant for the door can
// get lost that way, because feed() refuses a handshake with anything behind its last NUL. A
// handshake in pieces stays in Reading until the next event or the deadline.
void Server::rlogin_handshake(Connection& c) {
  char buffer[2048];
  const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    refuse(c, "hung up during the handshake");
    return;
  }
  if (c.handshake.feed(buffer, static_cast<std::size_t>(n)) == RloginHandshake::State::Refused) {
    refuse(c, c.handshake.why());
    return;
  }
  if (c.handshake.state() != RloginHandshake::State::Done) return;
  std::string why;
  if (!caller_from_handshake(c.handshake.fields(), settings_.handle_from_client, c.caller, why)) {
    refuse(c, why);
    return;
  }
  if (!settings_.allow_tags.empty() &&
      std::find(settings_.allow_tags.begin(), settings_.allow_tags.end(), c.caller.tag) == settings_.allow_tags.end()) {
    refuse(c, c.caller.tag.empty() ? "callers without a board tag are not allowed"
                                   : "the board tag " + c.caller.tag + " is not allowed");
    return;
  }
  after_handshake(c);
}

// The handshake is answered once the caller has a node: NUL, the request for
// the window size, and the character-set question when the terminal type
// does not answer it.
void Server::after_handshake(Connection& c) {
  // An rlogin caller reserves its node before it is answered, as its name is already known. If
  // none is free, busy() sends the NUL itself ahead of the screen.
  if (!take_node(c)) {
    busy(c);
    return;
  }
  c.phase = Phase::Settle;
  const auto now = Clock::now();
  c.out.push_back('\0');
  // Both flags follow the setting: `urgent` means that the request has still to be sent,
  // `window_wait` that its answer is awaited. A window_wait setting of 0 turns both off, and the
  // caller's size stays as it was.
  c.urgent = c.window_wait = settings_.window_wait > 0;
  c.window_until = now + std::chrono::milliseconds(settings_.window_wait);
  c.caller.charset = settings_.charset == "utf8"    ? "UTF-8"
                     : settings_.charset == "cp437" ? "IBM437"
                                                    : charset_of_terminal(c.caller.terminal);
  if (c.caller.charset.empty()) {
    c.out += host::PROBE;
    c.probe_wait = true;
    c.probe_until = now + PROBE_WAIT;
  }
  c.deadline = std::max(c.window_until, c.probe_wait ? c.probe_until : now);
  send(c);
  if (connections_.count(c.fd)) check_settled(c);
}

// Takes the lowest free node. A node is free when no door runs in it and no connection holds it.
// Numbers start at 1, so slot 0 is node 1, and 0 in c.node means that the caller has none.
bool Server::take_node(Connection& c) {
  // After a reload lowered the limit, nodes_ can be longer than max_nodes because a high node is
  // still in use. With 7 slots and a limit of 4, only the first four are handed out.
  const std::size_t limit = std::min<std::size_t>(nodes_.size(), settings_.max_nodes);
  for (std::size_t i = 0; i < limit; ++i) {
    if (nodes_[i].pid == 0 && !nodes_[i].held) {
      nodes_[i].held = true;
      c.node = static_cast<int>(i + 1);
      return true;
    }
  }
  return false;
}

// What an rlogin client sends before the caller's first key: its window
// size and the terminal's answer, in either order. Both are looked at
// without being taken, so the first byte that is neither stays for the door.
void Server::settle_rlogin(Connection& c) {
  for (;;) {
    char buffer[64];
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_PEEK);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    if (n <= 0) {
      refuse(c, "hung up before the door started");
      return;
    }
    const std::string front(buffer, static_cast<std::size_t>(n));
    std::size_t take = 0;
    bool partial = false;
    // Each pass takes at most one message and then looks again, which is why the order in which
    // the two arrive does not matter. A window of 0 rows or 0 columns ends the wait but leaves the
    // size unset.
    if (c.window_wait) {
      int rows = 0, columns = 0;
      const PrefixMatch m = host::rlogin_window_message(front.data(), front.size(), rows, columns);
      if (m == PrefixMatch::whole) {
        take = host::RLOGIN_WINDOW_MESSAGE_SIZE;
        c.window_wait = false;
        if (rows > 0 && columns > 0) {
          c.caller.rows = rows;
          c.caller.columns = columns;
        }
      }
      partial = m == PrefixMatch::part;
    }
    if (take == 0 && c.probe_wait) {
      std::size_t length = 0;
      int column = 0;
      const PrefixMatch m = cursor_report_at_front(front, length, column);
      if (m == PrefixMatch::whole) {
        take = length;
        c.probe_wait = false;
        // The column in the report shows how the terminal drew the probe: at UTF8_COLUMN it
        // decoded UTF-8, at any other it is taken for code page 437. The probe's traces are wiped
        // before the door draws.
        c.caller.charset = column == host::UTF8_COLUMN ? "UTF-8" : "IBM437";
        say(c, host::PROBE_ERASE);
      }
      partial = partial || m == PrefixMatch::part;
    }
    if (take == 0) {
      // The caller's own bytes: nothing else is coming first.
      if (!partial) c.window_wait = false;
      // Bytes that can be neither answer mean that the caller has begun to type, so the probe
      // counts as unanswered and code page 437 is assumed. The bytes themselves stay in the
      // socket.
      if (!partial && c.probe_wait) {
        c.probe_wait = false;
        c.caller.charset = "IBM437";
        say(c, host::PROBE_ERASE);
      }
      break;
    }
    char scrap[64];
    // These bytes were just seen with MSG_PEEK, so they are there to be taken. Getting fewer means
    // that the connection has failed.
    if (recv(c.fd, scrap, take, 0) != static_cast<ssize_t>(take)) {
      refuse(c, "the connection failed before the door started");
      return;
    }
  }
  send(c);
  if (connections_.count(c.fd)) check_settled(c);
}

// A telnet caller's bytes, decoded one at a time and taken from the socket
// only as far as they were used: what follows the Enter that ends the name
// is the door's.
void Server::telnet_input(Connection& c) {
  char buffer[1024];
  const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_PEEK);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    refuse(c, c.phase == Phase::Login ? "hung up before giving a name" : "hung up before the door started");
    return;
  }
  std::size_t used = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
  if (c.phase == Phase::Companion) {
    // The NUL or line feed a telnet client sends after CR.
    if (buffer[0] == '\0' || buffer[0] == '\n') {
      std::string data, reply;
      // Even this one byte goes through the decoder, so that its state matches what was taken from
      // the socket. Any other first byte leaves `used` at 0 and is not touched.
      c.telnet.decode(bytes, 1, data, reply);
      used = 1;
    }
    c.phase = Phase::Settle;
  } else {
    // For "Bob", CR, LF, "x" the loop stops after the CR with `used` at 4 and the phase at
    // Companion. The LF behind it is taken below, which makes 5, and the "x" stays in the socket
    // for the door.
    while (used < static_cast<std::size_t>(n) && c.phase != Phase::Companion) {
      std::string data, reply;
      c.telnet.decode(bytes + used, 1, data, reply);
      ++used;
      c.out += reply;
      for (char d : data) telnet_data(c, d);
      if (!connections_.count(c.fd)) return;
    }
    if (c.phase == Phase::Companion && used < static_cast<std::size_t>(n)) {
      if (buffer[used] == '\0' || buffer[used] == '\n') {
        std::string data, reply;
        c.telnet.decode(bytes + used, 1, data, reply);
        ++used;
      }
      c.phase = Phase::Settle;
    } else if (c.phase == Phase::Companion) {
      // The CR was the last byte seen, so its companion may still be on its way. If nothing comes
      // in time, expire() moves the caller on to Settle.
      c.deadline = Clock::now() + COMPANION_WAIT;
    }
  }
  char scrap[1024];
  if (used > 0 && recv(c.fd, scrap, used, 0) != static_cast<ssize_t>(used)) {
    refuse(c, "the connection failed before the door started");
    return;
  }
  send(c);
  if (connections_.count(c.fd) && c.phase == Phase::Settle) check_settled(c);
}

// Takes one decoded byte from a telnet or WebSocket caller. In Settle it is held, and as long as
// the probe is open the held bytes are searched for the cursor report; in Login it is a key for
// the prompt. In the other phases it is dropped.
void Server::telnet_data(Connection& c, char byte) {
  if (c.phase == Phase::Settle) {
    // Held up to 256 bytes for telnet_login_ready() to replay; what comes after that is lost.
    if (c.input.size() < HELD_INPUT_LIMIT) c.input.push_back(byte);
    if (!c.probe_wait) return;
    std::size_t length = 0;
    int column = 0;
    const PrefixMatch m = cursor_report_at_front(c.input, length, column);
    if (m == PrefixMatch::part) return;
    c.probe_wait = false;
    // Only a whole report in the right column means UTF-8. If the first byte is a "B", no report
    // can start there: the set becomes code page 437 and the "B" is kept as the first letter of
    // the name. A whole report is cut out, so that it does not end up in the name.
    c.caller.charset = m == PrefixMatch::whole && column == host::UTF8_COLUMN ? "UTF-8" : "IBM437";
    if (m == PrefixMatch::whole) c.input.erase(0, length);
    say(c, host::PROBE_ERASE);
    return;
  }
  if (c.phase != Phase::Login) return;
  std::string echo;
  const bool done = c.prompt.key(static_cast<unsigned char>(byte), c.caller.charset == "UTF-8", echo);
  say(c, echo);
  if (!done) return;
  if (!name_as_utf8(c.prompt.line(), c.caller.handle)) {
    refuse(c, "the name holds control characters");
    return;
  }
  // A telnet client may send NUL or LF after the Enter; a WebSocket
  // caller's next message is the door's.
  c.phase = c.kind == Kind::Web ? Phase::Settle : Phase::Companion;
}

// Prompt shown once the character set is known; keys typed before it go
// into the line.
void Server::telnet_login_ready(Connection& c) {
  // With a fixed name there is no prompt and the phase stays Settle, so check_settled() goes
  // straight on to find a node.
  const std::string& fixed = c.kind == Kind::Web ? settings_.ws_name : settings_.telnet_name;
  if (!fixed.empty()) {
    c.caller.handle = fixed;
    return;
  }
  c.phase = Phase::Login;
  c.deadline = Clock::now() + LOGIN_TIME;
  say(c, NamePrompt::prompt(c.caller.charset == "UTF-8"));
  // The keys are moved out first, and input is cleared because a moved-from string may hold
  // anything. The replay stops as soon as the name is complete, and held keys after its Enter are
  // dropped.
  const std::string held = std::move(c.input);
  c.input.clear();
  for (char d : held) {
    telnet_data(c, d);
    if (!connections_.count(c.fd) || c.phase != Phase::Login) break;
  }
  if (c.phase == Phase::Companion) c.phase = Phase::Settle;  // its NUL was taken with it
}

bool Server::node_free() const {
  return std::any_of(nodes_.begin(), nodes_.begin() + std::min<std::size_t>(nodes_.size(), settings_.max_nodes),
                     [](const Node& n) { return n.pid == 0 && !n.held; });
}

// Puts bytes into the form that the caller's line needs before they join c.out: plain for rlogin,
// encoded for telnet, framed for a WebSocket. c.out therefore holds bytes ready for the wire, and
// text for the screen must come through here. Nothing is sent until send() is called.
void Server::say(Connection& c, const std::string& bytes) {
  switch (c.kind) {
    case Kind::Rlogin:
      c.out += bytes;
      break;
    case Kind::Telnet:
      host::Telnet::encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), c.out);
      break;
    case Kind::Web:
      c.web->send(bytes);
      take_web_wire(c);
      break;
  }
}

void Server::take_web_wire(Connection& c) {
  c.out += c.web->wire();
  c.web->wire().clear();
}

// Like refuse(), but the caller is sent some last bytes, so the connection stays for a while in
// Phase::Busy. The bytes must be ready for the wire, as they do not pass through say(). The node
// goes back at once, without waiting for the caller to read.
void Server::refuse_saying(Connection& c, const std::string& why, const std::string& bytes) {
  log_.info("refused: " + describe(c.caller) + ": " + why);
  if (c.node) {
    node(c.node).held = false;
    c.node = 0;
  }
  c.out += bytes;
  c.urgent = false;
  c.phase = Phase::Busy;
  c.deadline = Clock::now() + BUSY_TIME;
  send(c);
}

// A browser's requests for the page's files, answered from memory, one
// after the other, until one asks for the WebSocket.
void Server::web_http(Connection& c, std::uint32_t events) {
  const auto now = Clock::now();
  host::HttpRequest request;
  host::HttpConnection::State state = host::HttpConnection::State::Open;
  // When the socket takes bytes again, the rest of the answer goes first. Only when that leaves
  // the connection open is the next request looked at, which may have been read already and would
  // cause no event of its own.
  if (events & EPOLLOUT) {
    state = c.http->send();
    if (state == host::HttpConnection::State::Open) state = c.http->answer(web_folder_, settings_.ws_origins, request, now);
  } else if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
    state = c.http->serve(web_folder_, settings_.ws_origins, request, now);
  }
  if (state == host::HttpConnection::State::Closed) {
    if (!c.http->refusal().empty()) log_.info("refused: " + describe(c.caller) + ": " + c.http->refusal());
    close_connection(c.fd);
    return;
  }
  if (state == host::HttpConnection::State::Upgrade) {
    web_upgrade(c, request);
    return;
  }
  c.deadline = c.http->deadline();
  watch(c);
}

void Server::web_upgrade(Connection& c, const host::HttpRequest& request) {
  // A client waits for the answer before it sends a frame (RFC 6455, 4.1).
  if (!c.http->unread().empty()) {
    refuse(c, "bytes follow the upgrade before it was answered");
    return;
  }
  // The descriptor is taken back before the HTTP object goes, since the connection keeps using it
  // for the WebSocket.
  c.http->take_fd();
  c.http.reset();
  c.web = std::make_unique<host::WebCaller>(c.telnet);
  if (!c.web->accept(request)) {
    refuse_saying(c, "not a WebSocket upgrade", c.web->wire());
    return;
  }
  take_web_wire(c);
  c.phase = Phase::Settle;
  c.deadline = Clock::now() + LOGIN_TIME;
  if (c.web->framing() == host::WebFraming::undecided) {
    // Nothing is sent before the client's first frame says its framing.
    c.framing_wait = true;
    c.framing_until = Clock::now() + host::WebCaller::UNDECIDED_TIME;
  } else {
    web_decided(c);
  }
  if (!connections_.count(c.fd)) return;
  send(c);
  if (connections_.count(c.fd) && c.phase == Phase::Settle) check_settled(c);
}

// The framing is known: the caller is told the nodes are all in use, or
// their character set is found (the page's is UTF-8).
void Server::web_decided(Connection& c) {
  // The busy screen has to wait until here, because say() can frame it for this client only once
  // the framing is known.
  if (!node_free()) {
    busy(c);
    return;
  }
  if (c.web->framing() == host::WebFraming::page) {
    c.caller.charset = "UTF-8";
  } else if (settings_.charset == "auto") {
    say(c, host::PROBE);
    c.probe_wait = true;
    c.probe_until = Clock::now() + PROBE_WAIT;
  } else {
    c.caller.charset = settings_.charset == "utf8" ? "UTF-8" : "IBM437";
  }
}

// Whether the server still reads what a WebSocket caller sends: while it
// waits for the framing or the terminal's answer, and until the caller has
// a name and is between two messages. After that it is the door's.
bool Server::web_reading(const Connection& c) const {
  if (c.phase == Phase::Login) return true;
  if (c.phase != Phase::Settle) return false;
  return c.framing_wait || c.probe_wait || c.caller.handle.empty() || !c.web->between_messages();
}

// A WebSocket caller's frames, each taken from the socket only once it is
// there whole, so that what the server leaves for the door starts a frame.
void Server::web_input(Connection& c) {
  // The descriptor is copied because `c` may be destroyed by the calls below, and the map has to
  // be asked with a number that is still good.
  const int fd = c.fd;
  while (web_reading(c)) {
    std::uint8_t* frame = frames_.data();
    const ssize_t n = recv(fd, frame, frames_.size(), MSG_PEEK);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    if (n <= 0) {
      refuse(c, c.phase == Phase::Login ? "hung up before giving a name" : "hung up before the door started");
      return;
    }
    const std::uint64_t size = host::websocket_frame_size(frame, static_cast<std::size_t>(n));
    std::size_t take = 0;
    // A size of 0 means that the header itself is not complete yet. If a frame of 30 bytes has 12
    // in the socket, nothing is taken and the loop ends; the next bytes to arrive bring a new
    // event, and the frame is looked at from its start.
    if (size != 0 && size <= static_cast<std::uint64_t>(n)) {
      take = static_cast<std::size_t>(size);
    } else if (size > frames_.size()) {
      take = static_cast<std::size_t>(n);  // never whole: the socket closes with the code for it
    } else {
      break;  // the rest of it is on its way
    }
    if (recv(fd, frame, take, 0) != static_cast<ssize_t>(take)) {
      refuse(c, "the connection failed before the door started");
      return;
    }
    const bool undecided = c.web->framing() == host::WebFraming::undecided;
    std::string data;
    std::vector<std::string> messages;  // the page's pointer: no screen to point at yet
    // The last argument is the room left for answers. The min() keeps the subtraction from
    // wrapping: with 20000 bytes waiting it gives 0 and not a huge unsigned number.
    const bool open = c.web->take(frame, take, data, messages, ANSWERS_LIMIT - std::min(c.out.size(), ANSWERS_LIMIT));
    take_web_wire(c);
    if (!open) {
      refuse_saying(c, "the WebSocket closed (" + std::to_string(c.web->close_code()) + ")", "");
      return;
    }
    if (undecided && c.web->framing() != host::WebFraming::undecided) {
      c.framing_wait = false;
      web_decided(c);
      if (!connections_.count(fd) || c.phase == Phase::Busy) return;
    }
    // Remembered before the bytes are fed in, because the break below is meant for a message that
    // began at the prompt. One that came during Settle is handed over to its end.
    const bool naming = c.phase == Phase::Login;
    for (char d : data) {
      telnet_data(c, d);
      if (!connections_.count(fd)) return;
      // What came after the name's Enter in the same message is not kept.
      if (naming && c.phase != Phase::Login) break;
    }
  }
  send(c);
  if (connections_.count(fd) && c.phase == Phase::Settle) check_settled(c);
}

// Starts the door once nothing more is awaited and every byte owed the
// caller is out.
void Server::check_settled(Connection& c) {
  const auto now = Clock::now();
  if (c.framing_wait && now >= c.framing_until) {
    // A client silent since it connected speaks what most board web
    // terminals speak.
    c.framing_wait = false;
    c.web->decide(host::WebFraming::telnet);
    take_web_wire(c);
    web_decided(c);
    if (!connections_.count(c.fd) || c.phase != Phase::Settle) return;
  }
  // No answer in time: the wait ends and the caller's size stays unknown, so start_door() writes
  // none of it to the drop file.
  if (c.window_wait && now >= c.window_until) c.window_wait = false;
  if (c.probe_wait && now >= c.probe_until) {
    c.probe_wait = false;
    c.caller.charset = "IBM437";
    say(c, host::PROBE_ERASE);
    send(c);
    if (!connections_.count(c.fd)) return;
  }
  if (c.phase != Phase::Settle || c.window_wait || c.probe_wait || c.framing_wait) {
    if (c.phase == Phase::Settle) {
      // The nearest of the waits still open becomes the deadline; closed ones count as max() and
      // drop out. At least one is open here, so the result is a real time. expire() then calls
      // this function again, and the waits are closed one by one.
      c.deadline = std::min({c.window_wait ? c.window_until : Clock::time_point::max(),
                             c.probe_wait ? c.probe_until : Clock::time_point::max(),
                             c.framing_wait ? c.framing_until : Clock::time_point::max()});
    }
    return;
  }
  if (c.kind != Kind::Rlogin && c.caller.handle.empty()) {
    telnet_login_ready(c);
    send(c);
    if (!connections_.count(c.fd) || c.phase != Phase::Settle) return;
  }
  // An rlogin caller has held a node since its handshake, so only telnet and web callers take
  // theirs here. The last node may have gone to someone else while the name was typed.
  if (c.node == 0 && !take_node(c)) {
    busy(c);
    return;
  }
  // Not yet: when the socket has taken the rest, connection_event() comes back here. Once the door
  // has the socket the server sends nothing more, so bytes left in c.out would be lost. If the
  // deadline passes first, expire() refuses the caller.
  if (!c.out.empty() || c.urgent) {
    c.deadline = now + BUSY_TIME;  // the caller takes these few bytes, or is gone
    return;
  }
  if (c.kind == Kind::Web && !c.web->between_messages()) {
    // The door takes the WebSocket over between two messages: the one the
    // caller has begun is finished first, or the caller is gone.
    c.deadline = now + BUSY_TIME;
    return;
  }
  start_door(c);
}

void Server::busy(Connection& c) {
  log_.info("refused: " + describe(c.caller) + ": all nodes are in use");
  if (c.node) {
    node(c.node).held = false;
    c.node = 0;
  }
  c.phase = Phase::Busy;
  c.deadline = Clock::now() + BUSY_TIME;
  c.urgent = false;
  // Assigned and not appended: this NUL is the answer to the handshake, which an rlogin client
  // expects before any text.
  if (c.kind == Kind::Rlogin) c.out = '\0';
  say(c, busy_text_);
  if (c.kind == Kind::Web) {
    // Code 1013 tells a WebSocket client to try again later. The close frame is queued behind the
    // screen, so the text arrives first.
    c.web->close(1013, "all nodes are in use");
    take_web_wire(c);
  }
  send(c);
}

// Writes as much of c.out as the socket takes, and leaves the rest for EPOLLOUT, which watch()
// asks for. A failed write refuses the caller and destroys `c`, so after this call the connection
// may be gone.
void Server::send(Connection& c) {
  while (!c.out.empty()) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      refuse(c, c.phase == Phase::Busy ? "hung up" : "the connection failed");
      return;
    }
    c.out.erase(0, static_cast<std::size_t>(n));
  }
  // The urgent byte waits until the ordinary bytes are out, so that the NUL which answers the
  // handshake goes ahead of it. If it cannot be sent now, the flag stays set and watch() keeps
  // asking for EPOLLOUT.
  if (c.out.empty() && c.urgent) {
    const char request = WINDOW_REQUEST;
    if (::send(c.fd, &request, 1, MSG_OOB | MSG_NOSIGNAL) == 1) c.urgent = false;
  }
  if (c.out.empty() && c.phase == Phase::Busy) {
    // Said and done: the caller reads it before the line goes, so the
    // screen is not lost to a reset.
    shutdown(c.fd, SHUT_WR);
    c.phase = Phase::Draining;
  }
  watch(c);
}

void Server::watch(Connection& c) {
  std::uint32_t events = EPOLLIN | (c.out.empty() && !c.urgent ? 0u : static_cast<std::uint32_t>(EPOLLOUT));
  if (c.phase == Phase::Http) {
    // An answer being sent: nothing more is read until it is, so a client
    // that sends and never reads cannot keep the server busy.
    events = c.http->wants_to_write() ? EPOLLOUT : EPOLLIN;
  } else if (c.kind == Kind::Web) {
    // A WebSocket's frames are taken whole: the start of one waits in the
    // socket for the next bytes to arrive.
    events |= EPOLLET;
  }
  // c.watched has to equal what epoll holds for this descriptor; accept_callers() sets the first
  // value. The comparison saves a system call on each send that changes nothing.
  if (events == c.watched) return;
  c.watched = events;
  epoll_event e{events, {}};
  e.data.u64 = tag(CONNECTION, static_cast<std::uint64_t>(c.fd));
  epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e);
}

// The one place where a single connection ends: its node is given back, the descriptor closed and
// the Connection destroyed, so every reference to it is dead afterwards. A descriptor that is not
// in the map is ignored.
void Server::close_connection(int fd) {
  const auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  if (found->second->node) node(found->second->node).held = false;
  if (found->second->http) found->second->http->take_fd();
  // Removed by hand, because closing is not enough once a door has the socket: epoll watches the
  // open socket itself, which lives on in the door's copy, and its events would keep coming here.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  connections_.erase(found);
}

void Server::refuse(Connection& c, const std::string& why) {
  log_.info("refused: " + describe(c.caller) + ": " + why);
  close_connection(c.fd);
}

std::string Server::describe(const Caller& c) const {
  std::string text = c.peer + " " + c.listener;
  if (!c.tag.empty()) text += " tag " + c.tag;
  if (!c.handle.empty()) text += " handle " + in_quotes(c.handle);
  return text;
}

std::string Server::board_of(const Caller& c) const {
  // A caller without a tag gets the server's own board name. A tag that the settings know gets the
  // name listed for it, and an unknown one stands for itself.
  if (c.tag.empty()) return settings_.board_name;
  const auto found = settings_.boards.find(c.tag);
  return found == settings_.boards.end() ? c.tag : found->second;
}

void Server::expire(Clock::time_point now) {
  if (accept_paused_until_ != Clock::time_point{} && now >= accept_paused_until_) {
    accept_paused_until_ = {};
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      epoll_event le{EPOLLIN, {}};
      le.data.u64 = tag(LISTENER, i);
      epoll_ctl(epoll_, EPOLL_CTL_ADD, listeners_[i].fd, &le);
    }
  }
  // The descriptors are collected first, because the handlers below erase from connections_, which
  // must not happen while it is being walked.
  std::vector<int> due;
  for (const auto& [fd, c] : connections_) {
    if (c->deadline <= now) due.push_back(fd);
  }
  for (int fd : due) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) continue;
    Connection& c = *found->second;
    switch (c.phase) {
      case Phase::Handshake:
        refuse(c, "no handshake within 10 s");
        break;
      case Phase::Http:
        // A browser's idle connection after the page is no caller's.
        if (c.http->served()) {
          close_connection(fd);
        } else {
          refuse(c, "no request within 10 s");
        }
        break;
      case Phase::Login:
        refuse(c, "no name within 60 s");
        break;
      case Phase::Companion:
        c.phase = Phase::Settle;
        check_settled(c);
        break;
      case Phase::Settle:
        // Settle has two kinds of deadline. If nothing is awaited and bytes are still owed, or a
        // message is half done, the time was BUSY_TIME and the caller is refused. Otherwise one of
        // the waits ran out, and check_settled() goes on without its answer.
        if (!c.window_wait && !c.probe_wait && !c.framing_wait && (c.kind == Kind::Rlogin || !c.caller.handle.empty()) &&
            (!c.out.empty() || c.urgent)) {
          refuse(c, "does not take what is sent");
        } else if (c.kind == Kind::Web && !c.framing_wait && !c.probe_wait && !c.caller.handle.empty() &&
                   !c.web->between_messages()) {
          refuse(c, "a message begun before the door started is not finished");
        } else {
          check_settled(c);
        }
        break;
      case Phase::Busy:
      case Phase::Draining:
        close_connection(fd);
        break;
    }
  }
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    if (n.pid == 0) continue;
    if (n.timed && !n.term_sent && now >= n.term_at) {
      log_.warning("door over its time: node " + std::to_string(i + 1) + " gets SIGTERM");
      // The negative number reaches the whole process group, so programs started by the door get
      // the signal too, as long as they stayed in its group.
      kill(-n.pid, SIGTERM);
      n.term_sent = true;
      // Counted from the moment SIGTERM was sent and not from term_at, so a loop that ran late
      // still leaves the door its full time to end.
      n.kill_at = now + KILL_GRACE;
    } else if (n.term_sent && !n.kill_sent && now >= n.kill_at) {
      log_.warning("door did not end: node " + std::to_string(i + 1) + " gets SIGKILL");
      kill(-n.pid, SIGKILL);
      n.kill_sent = true;
    }
  }
}

// Writes the drop file into a fresh folder, starts the door with the caller's socket, and moves
// the caller from connection to node. Each failure before the door runs ends in refuse(), which
// gives the held node back through close_connection(); once the folder has been made it is removed
// first.
void Server::start_door(Connection& c) {
  Node& n = node(c.node);
  const int number = c.node;
  std::string why;
  std::string data_folder;
  if (!settings_.data_folder.empty()) {
    data_folder = settings_.data_folder + "/" + (c.caller.tag.empty() ? UNTAGGED_FOLDER : c.caller.tag);
    // The outer folder first, then the one for the caller's tag. Folders left from earlier calls
    // are fine, as a door's data is meant to outlast a call.
    if ((mkdir(settings_.data_folder.c_str(), 0700) != 0 && errno != EEXIST) ||
        (mkdir(data_folder.c_str(), 0700) != 0 && errno != EEXIST)) {
      refuse(c, "cannot make the data folder " + data_folder + ": " + std::strerror(errno));
      return;
    }
  }
  std::string folder = node_folder_base() + "/node" + std::to_string(number) + "-XXXXXX";
  // The base is checked again for every door, as it may have been removed or changed since
  // start(). mkdtemp() replaces the six X's in `folder` itself, so the string holds the real path
  // afterwards.
  if (!private_folder(node_folder_base(), why) || !mkdtemp(folder.data())) {
    refuse(c, why.empty() ? "cannot make a node folder: " + std::string(std::strerror(errno)) : why);
    return;
  }
  if (c.kind == Kind::Telnet) c.telnet.window_size(c.caller.rows, c.caller.columns);
  if (c.kind == Kind::Web) c.web->caller_size(c.caller.rows, c.caller.columns);
  BbsdevDrop drop;
  drop.comm_parameter = std::to_string(CALLER_DESCRIPTOR);
  drop.alias = c.caller.handle;
  drop.user_key = user_key(c.caller);
  if (c.caller.rows > 0) {
    drop.rows = c.caller.rows;
    drop.columns = c.caller.columns;
  }
  drop.ansi = c.caller.terminal != "dumb";
  // The door is told the time without the margin. With 3600 seconds allowed and a margin of 60,
  // the file says one hour from now, and SIGTERM comes after 3660 seconds, so a door that watches
  // its time can end by itself.
  if (settings_.seconds_allowed > 0) drop.logoff = rfc3339_utc(std::time(nullptr) + settings_.seconds_allowed);
  drop.charset = c.caller.charset.empty() ? "IBM437" : c.caller.charset;
  drop.language = settings_.language;
  drop.board = board_of(c.caller);
  drop.sysop = settings_.sysop;
  drop.level = settings_.level;
  drop.node = number;
  const std::string drop_path = folder + "/BBSDEV.DRP";
  const std::string text = bbsdev_text(drop);
  // O_EXCL and O_NOFOLLOW make sure that a new file is made, never an existing one or the target
  // of a link opened. A short write counts as a failure, since a door must not read half a drop
  // file.
  const int file = open(drop_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const bool written = file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (file >= 0) close(file);
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    refuse(c, "cannot write " + drop_path);
    return;
  }

  std::vector<std::string> environment = door_environment_;
  environment.push_back("BBSDEV_DRP=" + drop_path);
  // What the line speaks: the door takes telnet up where the server left
  // it, reads rlogin's window-size messages, and the WebSocket on from the
  // message after the last the server read.
  environment.push_back(std::string("DOORKIT_DOOR32_LINE=") +
                        (c.kind == Kind::Telnet ? "telnet"
                         : c.kind == Kind::Web  ? std::string("websocket:") + host::web_framing_name(c.web->framing())
                                                : "rlogin"));
  if (test_clock_fd_ >= 0) environment.push_back("DOORKIT_TEST_CLOCK=4,5");
  if (!data_folder.empty()) environment.push_back("DOORKIT_DATA_FOLDER=" + data_folder);
  std::vector<char*> envp, argv;
  // envp and argv only point into `environment` and `args`, so neither may change before exec.
  // They are built now because the child must not allocate memory.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = settings_.door;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string work = settings_.folder.empty() ? "." : settings_.folder;

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    refuse(c, std::string("cannot start the door: ") + std::strerror(errno));
    return;
  }
  // The door gets an ordinary, blocking socket, as boards hand them over.
  fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) & ~O_NONBLOCK);
  const pid_t parent = getpid();
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_cur, 1024);  // what a door expects, not the server's
  // Put together before vfork, because until exec the child shares the server's memory and must
  // not build strings.
  const std::string cannot_enter = "cannot enter " + work + ": ";
  const std::string cannot_run = "cannot run " + args[0] + ": ";
  // The pipe is already the child's descriptor 2, so the reason shows up in the log as the door's
  // output. _exit skips exit handlers and buffers, which belong to the server, and 127 is then
  // logged as the door's status.
  const auto fail = [](const std::string& what) {
    const char* reason = strerrordesc_np(errno);
    (void)!write(2, what.data(), what.size());
    (void)!write(2, reason, std::strlen(reason));
    (void)!write(2, "\n", 1);
    _exit(127);
  };
  // vfork: the server's pages are not copied for a child that execs at
  // once. Until then the child makes system calls only, on memory it does
  // not change.
  const pid_t pid = vfork();
  if (pid == 0) {
    setpgid(0, 0);
    // A door outlives neither its caller's line nor this server.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    // If the server died before prctl took effect, the death signal would never come. A changed
    // parent shows this, and the child leaves.
    if (getppid() != parent) _exit(0);
    // The blocked mask that signalfd needs survives exec, and so does an ignored SIGPIPE. Without
    // the reset a door would never see SIGTERM or SIGHUP.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    setrlimit(RLIMIT_NOFILE, &files);
    // Up out of the way first, so that no dup2 below overwrites another.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // The copies land at 10 or above, clear of the low numbers that dup2 fills. They close by
    // themselves on exec, while what dup2 makes stays open for the door.
    const int caller = fcntl(c.fd, F_DUPFD_CLOEXEC, 10);
    const int out = fcntl(output[1], F_DUPFD_CLOEXEC, 10);
    const int in = fcntl(null, F_DUPFD_CLOEXEC, 10);
    const int clock = test_clock_fd_ >= 0 ? fcntl(test_clock_fd_, F_DUPFD_CLOEXEC, 10) : -1;
    const int wake = test_clock_fd_ >= 0 ? fcntl(test_wake_fd_, F_DUPFD_CLOEXEC, 10) : -1;
    if (null < 0 || caller < 0 || out < 0 || in < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1 || dup2(out, 2) != 2 ||
        dup2(caller, CALLER_DESCRIPTOR) != CALLER_DESCRIPTOR ||
        (test_clock_fd_ >= 0 && (clock < 0 || wake < 0 || dup2(clock, 4) != 4 || dup2(wake, 5) != 5))) {
      _exit(127);
    }
    // The test's clock, when the server was given one, goes on to the door.
    close_from(test_clock_fd_ >= 0 ? 6 : CALLER_DESCRIPTOR + 1);
    if (chdir(work.c_str()) != 0) fail(cannot_enter);
    execvpe(argv[0], argv.data(), envp.data());
    fail(cannot_run);
  }
  // The server must not keep the writing end, or reading would never reach the end of the output
  // after the door has gone.
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    refuse(c, std::string("cannot start the door: ") + std::strerror(errno));
    return;
  }
  setpgid(pid, pid);  // also here, so that a signal to the group finds it at once
  // From here pid marks the node as taken, so `held` can go. The two change hands without a return
  // to the loop, and nobody else can get the node in between.
  n.pid = pid;
  n.held = false;
  n.folder = folder;
  n.output = output[0];
  n.partial.clear();
  n.caller = c.caller;
  n.started = Clock::now();
  n.timed = settings_.seconds_allowed > 0;
  n.term_at = n.started + std::chrono::seconds(settings_.seconds_allowed + settings_.margin);
  n.term_sent = n.kill_sent = false;
  fcntl(n.output, F_SETFL, O_NONBLOCK);
  epoll_event e{EPOLLIN, {}};
  e.data.u64 = tag(DOOR_OUTPUT, static_cast<std::uint64_t>(number));
  epoll_ctl(epoll_, EPOLL_CTL_ADD, n.output, &e);
  log_.info("caller connected: " + describe(c.caller) + " node " + std::to_string(number) + " pid " +
            std::to_string(pid));
  // Cleared before the close, because close_connection() would otherwise treat the node as one
  // this caller still held.
  c.node = 0;  // the door has it now
  close_connection(c.fd);
}

// The door's own messages, a line each in the log under its node.
void Server::door_output(int number, bool flush) {
  if (number < 1 || static_cast<std::size_t>(number) > nodes_.size()) return;
  Node& n = node(number);
  if (n.output < 0) return;
  char buffer[4096];
  ssize_t got = 0;
  bool ended = false;
  // At most 16 reads of 4096 bytes, or 64 KiB, in one turn, so that a talkative door cannot hold
  // up the other callers. The rest stays in the pipe and brings a new event.
  for (int rounds = 0; rounds < 16; ++rounds) {
    got = read(n.output, buffer, sizeof buffer);
    if (got <= 0) {
      ended = got == 0 || (errno != EAGAIN && errno != EINTR);
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        if (!n.partial.empty() && n.partial.back() == '\r') n.partial.pop_back();
        log_.info("node " + std::to_string(number) + ": " + escaped(n.partial));
        n.partial.clear();
      } else if (n.partial.size() < DOOR_LINE_LIMIT) {
        n.partial.push_back(buffer[i]);
      }
    }
  }
  if (ended || flush) {
    if (!n.partial.empty()) log_.info("node " + std::to_string(number) + ": " + escaped(n.partial));
    n.partial.clear();
    if (ended) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, n.output, nullptr);
      close(n.output);
      n.output = -1;
    }
  }
}

// Several doors can end behind a single SIGCHLD, so waitpid is asked until it has no more to
// report. A pid that belongs to no node is collected and otherwise ignored.
void Server::reap() {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (auto& n : nodes_) {
      if (n.pid == pid) end_node(n, status);
    }
  }
}

// The number comes from the node's place in nodes_, so `n` must be an element of that vector. The
// rest of the output is logged first, and the closing line is put together before free_node()
// wipes the caller and the start time.
void Server::end_node(Node& n, int status) {
  const int number = static_cast<int>(&n - nodes_.data()) + 1;
  door_output(number, true);
  const std::string line = "door ended: node " + std::to_string(number) + " (" +
                           (n.caller.tag.empty() ? "" : n.caller.tag + " ") + in_quotes(n.caller.handle) + ") " +
                           exit_text(status) + " after " + seconds_since(n.started);
  // Said once the node and its folder are free.
  free_node(n);
  log_.info(line);
}

void Server::free_node(Node& n) {
  // Whatever the door left behind in its process group goes with it.
  kill(-n.pid, SIGHUP);
  if (n.output >= 0) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, n.output, nullptr);
    close(n.output);
  }
  std::error_code ignored;
  if (!n.folder.empty()) std::filesystem::remove_all(n.folder, ignored);
  // A fresh Node has no pid and is not held, which is what take_node() looks for.
  n = Node{};
}

// Reads until the descriptor is empty. SIGTERM and SIGINT only set a flag here, and run() does the
// stopping when its turn is over.
void Server::signals() {
  signalfd_siginfo info{};
  while (read(signal_fd_, &info, sizeof info) == sizeof info) {
    if (info.ssi_signo == SIGCHLD) {
      reap();
    } else if (info.ssi_signo == SIGHUP) {
      reload();
    } else {
      log_.info(std::string("stopping on SIG") + sigabbrev_np(static_cast<int>(info.ssi_signo)));
      stopping_ = true;
    }
  }
}

// Replaces the configuration completely or not at all. Everything that can fail is first loaded
// into local variables or opened beside the old listeners, and the server's own state changes only
// after the last of it has worked. Callers and running doors are kept. Every way out sends READY,
// so that systemd sees the reload end.
void Server::reload() {
  notify_systemd("RELOADING=1");
  Settings fresh;
  std::string error;
  std::string busy_text;
  host::WebFolder web_folder;
  if (!load_settings(line_, fresh, error) || !load_busy_screen(fresh, busy_text) || !load_web_folder(fresh, web_folder)) {
    // `error` is set only by load_settings(); the other two loads have logged their own reason.
    if (!error.empty()) log_.error("reload failed: " + error + "; the configuration stays as it was");
    notify_systemd("READY=1");
    return;
  }
  // open_listener() reads settings_, for one the --public setting, so the new values must be in
  // place by now. `fresh` holds the old ones meanwhile, and a second swap restores them.
  std::swap(settings_, fresh);  // the listeners open under the new settings
  std::vector<Listener> opened;
  bool failed = false;
  for (const auto& wanted : {std::pair{Kind::Rlogin, settings_.rlogin}, std::pair{Kind::Telnet, settings_.telnet},
                             std::pair{Kind::Web, settings_.ws}}) {
    const Kind kind = wanted.first;
    const std::string& spec = wanted.second;
    if (spec.empty()) continue;
    // A listener of the same kind with the same spec keeps its socket, so callers waiting in its
    // queue are not lost. Binding the address a second time would fail while the old socket is
    // open.
    const auto same = std::find_if(listeners_.begin(), listeners_.end(),
                                   [&](const Listener& l) { return l.kind == kind && l.spec == spec; });
    Listener l;
    if (same != listeners_.end()) {
      l = *same;
      // A descriptor of -1 marks the old entry as carried over, both for the way back below and
      // for the closing of listeners no longer wanted.
      same->fd = -1;  // moved
    } else if (!open_listener(kind, spec, l)) {
      failed = true;
      break;
    }
    opened.push_back(l);
  }
  if (failed) {
    // Back as it was: the old listeners keep serving.
    for (auto& l : opened) {
      // A socket that was carried over goes back to the entry left at -1; one that finds no such
      // entry was opened just now and is closed.
      const auto kept = std::find_if(listeners_.begin(), listeners_.end(),
                                     [&](const Listener& o) { return o.fd < 0 && o.kind == l.kind && o.spec == l.spec; });
      if (kept != listeners_.end()) {
        kept->fd = l.fd;
      } else {
        close(l.fd);
      }
    }
    std::swap(settings_, fresh);
    log_.error("reload failed: a listener cannot be opened; the configuration stays as it was");
    notify_systemd("READY=1");
    return;
  }
  for (auto& l : listeners_) {
    if (l.fd >= 0) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, l.fd, nullptr);
      close(l.fd);
    }
  }
  listeners_ = opened;
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    epoll_event le{EPOLLIN, {}};
    le.data.u64 = tag(LISTENER, i);
    // The tag holds the listener's index, which may have changed, so a kept socket has its entry
    // updated. For a new socket, or one taken out while accepting was paused, the update fails and
    // it is added.
    if (epoll_ctl(epoll_, EPOLL_CTL_MOD, listeners_[i].fd, &le) != 0) epoll_ctl(epoll_, EPOLL_CTL_ADD, listeners_[i].fd, &le);
    log_.info("listener up: " + std::string(kind_name(listeners_[i].kind)) + " on " + listeners_[i].name);
  }
  busy_text_ = busy_text;
  // Browsers loading the page now are served the new files from here on.
  web_folder_ = std::move(web_folder);
  door_environment_ = door_environment(settings_);
  // Nodes in use above a lowered limit run on; they are not handed out again.
  std::size_t needed = static_cast<std::size_t>(settings_.max_nodes);
  // With a new limit of 4 and node 7 in use, seven slots are kept. A node's number is its
  // position, so only unused slots at the end can be cut off.
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].pid != 0 || nodes_[i].held) needed = std::max(needed, i + 1);
  }
  nodes_.resize(needed);
  log_.info("configuration reloaded: " + std::to_string(settings_.max_nodes) + " nodes");
  notify_systemd("READY=1");
}

// Ends the doors and waits for them. Callers not yet in a door are closed first; those in one are
// no longer in connections_ and notice only when their door ends. Each door gets SIGTERM, and
// SIGKILL goes to whatever still runs after KILL_GRACE.
void Server::shut_down() {
  notify_systemd("STOPPING=1");
  for (auto& l : listeners_) {
    if (l.fd >= 0) close(l.fd);
    l.fd = -1;
  }
  std::vector<int> open;
  for (const auto& [fd, c] : connections_) open.push_back(fd);
  for (int fd : open) close_connection(fd);
  const auto running = [this] {
    return std::count_if(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.pid != 0; });
  };
  if (running() > 0) log_.info("doors still running: " + std::to_string(running()) + "; ending them");
  for (auto& n : nodes_) {
    if (n.pid) kill(-n.pid, SIGTERM);
  }
  const auto give_up = Clock::now() + KILL_GRACE;
  bool killed = false;
  while (running() > 0) {
    if (!killed && Clock::now() >= give_up) {
      for (auto& n : nodes_) {
        if (n.pid) kill(-n.pid, SIGKILL);
      }
      killed = true;
    }
    pollfd p{signal_fd_, POLLIN, 0};
    // Wakes at once when a door ends, and otherwise every 100 ms so that the time for SIGKILL is
    // not missed. The signals are read only to empty the descriptor, so a second SIGTERM changes
    // nothing; reap() asks for ended doors in any case.
    poll(&p, 1, 100);
    signalfd_siginfo info{};
    while (read(signal_fd_, &info, sizeof info) == sizeof info) {
    }
    reap();
  }
}

}  // namespace serve
