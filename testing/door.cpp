/*
 * Runs a door program in a child process behind a simulated caller's line and lets a test type,
 * wait, resize, hang up and compare screens. The options are gathered first; the constructor then
 * builds a private folder, drop file, configuration, line, clock and environment, and forks. After
 * that the test's own thread does the work: each wait calls pump, which polls the open descriptors
 * once and passes bytes through handshake, WebSocket and telnet layers to the recording and the
 * screen. Typed text goes the other way into an outgoing queue that is flushed when the line takes
 * it. The exit state is set once, by waitpid or from the rlogin server's log, after the last
 * output has been collected. A failure is reported through a replaceable reporter and does not
 * throw by itself.
 */
#include "testing/door.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/files/cp437.h"
#include "host/files/utf8.h"
#include "host/process/test_clock.h"
#include "host/wiring/wiring.h"
#include "testing/golden.h"
#include "testing/telnet_client.h"
#include "testing/websocket_frames.h"

extern char** environ;

namespace doortest {

namespace {

// The most a session keeps of what a door sent, so that a door that floods
// its caller cannot exhaust the test's memory.
constexpr std::size_t RECORDING_LIMIT = 16u << 20;
// The newest part of the door's messages that pump keeps. Older text is cut from the front, so a
// search for a message can miss one that a flood has pushed out.
constexpr std::size_t MESSAGES_KEPT = 1u << 20;
// How much one look at a descriptor reads before the waits look again.
constexpr std::size_t READ_SLICE = 64u << 10;

// The descriptors a door is handed: its line, then the test's clock.
constexpr int LINE_FD = 3, CLOCK_FD = 4, WAKE_FD = 5;

// Holds the function that receives failure messages. As a local static it is built on first use,
// so it can be set or called during the start-up of other static objects.
std::function<void(const std::string&)>& reporter() {
  static std::function<void(const std::string&)> r = [](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  return r;
}

std::string& recording_name() {
  static std::string name;
  return name;
}
// Recordings saved since the name was last set. It numbers the second and later files, so that
// several failures in one test do not overwrite each other.
int recordings_saved = 0;

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes what the descriptor takes now; the rest stays in `bytes`.
void write_some(int fd, std::string& bytes) {
  while (!bytes.empty()) {
    // The flags keep this call from blocking or raising SIGPIPE. Ptys and pipes are not sockets
    // and answer ENOTSOCK; they get a plain write, which has no such flags, so whether that one
    // blocks depends on the descriptor's own mode.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    const ssize_t written = n < 0 && errno == ENOTSOCK ? ::write(fd, bytes.data(), bytes.size()) : n;
    if (written < 0 && errno == EINTR) continue;
    // A full buffer and a closed peer look alike here: the unsent bytes stay with the owner. The
    // end of a line is noticed by the reading side.
    if (written <= 0) return;
    bytes.erase(0, static_cast<std::size_t>(written));
  }
}

// Reads what is there, up to `limit`; false at the end of the stream.
bool read_some(int fd, std::string& into, std::size_t limit = READ_SLICE) {
  char buffer[16384];
  std::size_t got = 0;
  // The limit is tested before each read, not within it, so the result can exceed it by less than
  // one buffer. With a limit of 512, a single read may still bring 16384 bytes.
  while (got < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // An empty nonblocking descriptor is a normal stop and returns true. Another error, such as
    // EIO from a pty master whose other side is closed, counts as the end of the stream. Bytes
    // already appended stay in `into` either way.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;  // EIO on a pty nobody holds ends it too
    into.append(buffer, static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string temporary_base() {
  const char* base = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over: the child changes its directory, and paths built on a
  // relative base would then name another place.
  return base && base[0] == '/' ? base : "/tmp";
}

// Listens on a port the kernel picks, since the address is bound with port 0, and reads the number
// back with getsockname. On failure it returns -1, closes its socket and leaves `port` as it was.
int listen_loopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sa;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(sa.sin_port);
  return fd;
}

// Both ends of a loopback TCP connection, as a board's accepted caller.
bool tcp_pair(int& caller, int& door) {
  int port = 0;
  const int listening = listen_loopback(port);
  if (listening < 0) return false;
  caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  // The connection completes against the listener's backlog before anyone accepts it, which is why
  // one thread can connect first and accept afterwards without waiting for itself.
  const bool connected = caller >= 0 && connect(caller, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  door = connected ? accept4(listening, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listening);
  if (door < 0) {
    if (caller >= 0) close(caller);
    return false;
  }
  int on = 1;
  // Keystrokes are tiny writes; without this the kernel could hold one back until the previous one
  // is acknowledged, and the test's timing would suffer.
  setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

// Text typed at a code page 437 terminal: each character as its byte.
std::string as_cp437(std::string_view utf8) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    const host::Utf8Char c = host::utf8_decode(bytes + i, utf8.size() - i);
    // A byte that is not valid UTF-8 goes out unchanged and the loop moves on by one, so a test
    // can mix raw bytes into its text.
    if (c.status != host::Utf8Char::ok) {
      out += utf8[i++];
      continue;
    }
    // A character with no place in the code page becomes a question mark. For example U+00E9, two
    // bytes in UTF-8, is typed as the single byte 0x82.
    const int byte = c.code < 0x80 ? static_cast<int>(c.code) : host::unicode_to_cp437(c.code);
    out += static_cast<char>(byte < 0 ? '?' : byte);
    i += c.length;
  }
  return out;
}

// A JSON string of the bytes a terminal was sent, as UTF-8.
std::string json_string(std::string_view bytes, Charset charset) {
  std::string out = "\"";
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code = b[i];
    std::size_t length = 1;
    // Bytes below 0x80 mean the same in both character sets, so the decoding is needed from 0x80
    // up. A malformed UTF-8 byte becomes U+FFFD and uses up one byte, so the loop makes progress
    // on any input.
    if (b[i] >= 0x80) {
      if (charset == Charset::cp437) {
        code = host::cp437_to_unicode(b[i]);
      } else {
        const host::Utf8Char c = host::utf8_decode(b + i, bytes.size() - i);
        code = c.status == host::Utf8Char::ok ? c.code : U'\uFFFD';
        length = c.status == host::Utf8Char::ok ? c.length : 1;
      }
    }
    i += length;
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code < 0x20 || code == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
      out += escaped;
    } else {
      out += host::utf8_encode(code);
    }
  }
  return out + "\"";
}

// Moves each source descriptor to its target in the child, sources that
// sit on another's target included.
void place_descriptors(std::vector<std::pair<int, int>> moves) {
  // Every source is first copied to a number of 64 or more, above all the targets. Moving directly
  // could destroy a source: with the line on 4 and the clock on 3, putting the line on 3 would
  // close the clock before it was moved to 4.
  for (auto& [from, to] : moves) {
    if (from >= 0) from = fcntl(from, F_DUPFD_CLOEXEC, 64);
  }
  for (const auto& [from, to] : moves) {
    if (from >= 0) dup2(from, to);  // dup2 clears close-on-exec on the copy
  }
}

std::string& named_serve_program() {
  static std::string path;
  return path;
}

// Finds the server program: the environment variable wins, then the path the test program named if
// it can be executed, then the bare name.
std::string serve_program() {
  if (const char* given = std::getenv("QUELLIX_SERVE"); given && *given) return given;
  if (!named_serve_program().empty() && access(named_serve_program().c_str(), X_OK) == 0) return named_serve_program();
  return "quellix-serve";
}

// The rlogin client's window-size message.
std::string rlogin_window(int rows, int columns) {
  // The message is two 0xFF bytes, "ss", then rows, columns and two pixel sizes left at zero, each
  // as 16 bits with the high byte first. For 25 rows and 80 columns the numbers are 00 19 00 50 00
  // 00 00 00.
  std::string m = "\xff\xffss";
  for (int v : {rows, columns, 0, 0}) {
    m.push_back(static_cast<char>(v >> 8));
    m.push_back(static_cast<char>(v & 0xff));
  }
  return m;
}

// A number after `after` in `text`, or -1.
long number_after(std::string_view text, std::string_view after) {
  const std::size_t at = text.find(after);
  if (at == std::string_view::npos) return -1;
  // A view need not end in a NUL, which atol needs, so a short piece is copied first. Reading
  // stops at the first character that is not a digit: " pid " in "x pid 4312 y" gives 4312. Text
  // with no number there gives 0, not -1.
  return std::atol(std::string(text.substr(at + after.size(), 12)).c_str());
}

// The entry function may carry captured state, which a plain function pointer cannot. It is kept
// here before the fork, so the child's copy of memory has it when run_child_entry forwards the
// call.
std::function<int(int, char**)> child_entry;
int run_child_entry(int argc, char** argv) { return child_entry(argc, argv); }

}  // namespace

void set_failure_reporter(std::function<void(const std::string&)> r) { reporter() = std::move(r); }
void set_serve_program(std::string path) { named_serve_program() = std::move(path); }
void set_recording_name(std::string name) {
  recording_name() = std::move(name);
  // A new name starts its own count, so its first recording carries no number.
  recordings_saved = 0;
}

// Like the other setters, it changes the options in place and returns them for chaining. The
// arguments are shared with entry(), so the later of the two calls decides them.
DoorOptions& DoorOptions::program(std::string path, std::vector<std::string> arguments) {
  program_ = std::move(path);
  arguments_ = std::move(arguments);
  return *this;
}
// When both an entry function and a program are set, spawn runs the entry function, and the
// program's path is left as argv[0].
DoorOptions& DoorOptions::entry(std::function<int(int, char**)> entry, std::vector<std::string> arguments) {
  entry_ = std::move(entry);
  arguments_ = std::move(arguments);
  return *this;
}
DoorOptions& DoorOptions::config(DoorConfig config) {
  config_ = std::move(config);
  return *this;
}
DoorOptions& DoorOptions::no_config() {
  config_.reset();
  return *this;
}
DoorOptions& DoorOptions::drop(DropFile drop) {
  drop_ = std::move(drop);
  return *this;
}
DoorOptions& DoorOptions::no_drop() {
  drop_.reset();
  return *this;
}
// Adds the argument LOCAL after the configuration's path and before the test's own arguments.
DoorOptions& DoorOptions::local() {
  local_ = true;
  return *this;
}
DoorOptions& DoorOptions::line(LineKind kind) {
  line_ = kind;
  return *this;
}
DoorOptions& DoorOptions::rlogin(RloginCall call) {
  rlogin_ = std::move(call);
  return *this;
}
DoorOptions& DoorOptions::serve_options(std::vector<std::string> options) {
  serve_options_ = std::move(options);
  return *this;
}
// Replaces the whole terminal description. A charset or size set earlier in the chain is lost, so
// those setters belong after this one.
DoorOptions& DoorOptions::caller(CallerTerminal terminal) {
  caller_ = terminal;
  return *this;
}
DoorOptions& DoorOptions::charset(Charset charset) {
  caller_.charset = charset;
  return *this;
}
DoorOptions& DoorOptions::size(int rows, int columns) {
  caller_.rows = rows;
  caller_.columns = columns;
  return *this;
}
DoorOptions& DoorOptions::folder(std::string folder) {
  folder_ = std::move(folder);
  return *this;
}
// Pairs are kept in order and applied after the kit's and the board's, so a test can override
// either. For a name given twice the later value holds.
DoorOptions& DoorOptions::env(std::string name, std::string value) {
  environment_.emplace_back(std::move(name), std::move(value));
  return *this;
}
DoorOptions& DoorOptions::real_clock() {
  fake_clock_ = false;
  return *this;
}
// Takes effect with the test clock; after real_clock() the time set here is not used.
DoorOptions& DoorOptions::start_time(int hour, int minute, int second) {
  start_hour_ = hour;
  start_minute_ = minute;
  start_second_ = second;
  return *this;
}
DoorOptions& DoorOptions::timeout(std::chrono::milliseconds timeout) {
  timeout_ = timeout;
  return *this;
}

std::string_view line_kind_name(LineKind kind) {
  switch (kind) {
    case LineKind::raw_socket: return "raw socket";
    case LineKind::telnet_socket: return "telnet socket";
    case LineKind::pty_raw: return "raw pty";
    case LineKind::pty_cooked: return "cooked pty";
    case LineKind::stdio: return "stdio";
    case LineKind::connect_back_tcp: return "connect-back TCP";
    case LineKind::connect_back_unix: return "connect-back Unix socket";
    case LineKind::listening_telnet: return "listening telnet";
    case LineKind::listening_raw: return "listening raw";
    case LineKind::rlogin: return "rlogin through quellix-serve";
    case LineKind::websocket: return "WebSocket with telnet";
    case LineKind::web_page: return "WebSocket of the web page";
  }
  return "line";
}

std::string Exit::text() const {
  switch (how) {
    case How::running: return "is still running";
    case How::exited: return "exited with status " + std::to_string(code);
    case How::signalled: {
      // sigabbrev_np returns null for a number it has no name for, and the text then has the
      // number alone. Signal 11 reads "was killed by signal 11 (SIGSEGV)".
      const char* name = sigabbrev_np(signal);
      return "was killed by signal " + std::to_string(signal) + (name ? std::string(" (SIG") + name + ")" : "");
    }
  }
  return "";
}

// ---- the test's clock ------------------------------------------------------

TestClock::TestClock(int hour, int minute, int second) {
  // An anonymous memory file lets the door map the same page through an inherited descriptor.
  // Sealing has to be allowed at creation, or adding the seals below would fail.
  clock_fd_ = memfd_create("doortest-clock", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // On an early return shared_ stays null, and the other methods then do nothing or answer zero.
  // The descriptors opened so far are closed by the destructor.
  if (clock_fd_ < 0 || wake_fd_ < 0 || ftruncate(clock_fd_, sizeof(host::TestClockPage)) != 0) return;
  void* mapped = mmap(nullptr, sizeof(host::TestClockPage), PROT_READ | PROT_WRITE, MAP_SHARED, clock_fd_, 0);
  if (mapped == MAP_FAILED) return;
  auto* page = new (mapped) host::TestClockPage{host::TestClockPage::MAGIC, {0}, {0}};
  shared_ = page;
  set_time_of_day(hour, minute, second);
  // With the size sealed, neither process can shrink the file under the other's mapping, where a
  // later access would end in SIGBUS. The last seal forbids changes to the seals themselves.
  if (fcntl(clock_fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    munmap(mapped, sizeof(host::TestClockPage));
    shared_ = nullptr;
  }
}

TestClock::~TestClock() {
  if (shared_) munmap(shared_, sizeof(host::TestClockPage));
  if (clock_fd_ >= 0) close(clock_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

void TestClock::advance(std::chrono::microseconds by) {
  if (!shared_) return;
  // The time moves before the wake-up is written. In the other order, a process woken by the
  // descriptor could read the old time and go back to sleep.
  static_cast<host::TestClockPage*>(shared_)->ahead_us.fetch_add(by.count(), std::memory_order_acq_rel);
  const std::uint64_t one = 1;
  // The result can be ignored: the eventfd is nonblocking, and a write that finds its counter full
  // means the descriptor is readable already.
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

std::chrono::microseconds TestClock::ahead() const {
  return std::chrono::microseconds(shared_ ? static_cast<host::TestClockPage*>(shared_)->ahead_us.load() : 0);
}

void TestClock::set_time_of_day(int hour, int minute, int second) {
  if (!shared_) return;
  auto* page = static_cast<host::TestClockPage*>(shared_);
  // Microseconds since midnight. For 1:02:03 this is 3723 seconds, or 3,723,000,000.
  const std::int64_t wanted = ((hour * 60LL + minute) * 60 + second) * 1'000'000;
  // The offset makes the current clock plus the offset equal the wanted time, modulo one day. If
  // the clock stands at 100 s and 3723 s is wanted, 3623 s is stored; it is negative when the
  // clock's place in its day is later than the wanted time.
  page->day_offset_us.store(wanted - (host::machine_monotonic_us() + page->ahead_us.load()) % host::US_PER_DAY);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

// ---- the line ----------------------------------------------------------------

struct Door::Line {
  LineKind kind;
  // Sockets and ptys use one descriptor for both directions, while the stdio line has two pipes.
  // Code that closes them has to allow for the two numbers being equal.
  int read_fd = -1, write_fd = -1;  // the caller's side, once connected
  int listen_fd = -1;               // connect-back: until the door calls
  int door_in = -1, door_out = -1;  // the door's side, until it is started
  std::string wiring;               // DOORKIT_COM1, empty: none
  std::unique_ptr<TelnetClient> telnet;
  std::string outgoing;
  bool ended = false;  // the door's side closed
  // A WebSocket or rlogin caller sends nothing of its own until its
  // handshake is answered (the upgrade's 101, rlogin's NUL): it waits here.
  bool websocket = false, rlogin = false, answered = false;
  std::string waiting;
  std::string incoming;  // a WebSocket frame not yet whole
  int message_opcode = 0;  // of the data message being continued
  ~Line() {
    // Closes what the line still owns, each shared number once. Closing a number twice could hit
    // an unrelated descriptor that has reused it.
    for (int fd : {read_fd, write_fd == read_fd ? -1 : write_fd, listen_fd, door_in, door_out == door_in ? -1 : door_out})
      if (fd >= 0) close(fd);
  }
};

// ---- the door ----------------------------------------------------------------

Door::Door(DoorOptions options) : options_(std::move(options)) {
  // The zero point for the times in the recording.
  started_at_ = std::chrono::steady_clock::now();
  // A caller's line that the door closed must not end the test's process.
  struct sigaction old {};
  sigaction(SIGPIPE, nullptr, &old);
  // A handler that the test program installed itself is left in place. The child resets its
  // signals, so the door does not inherit the ignored SIGPIPE.
  if (old.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
  if (!start() && why_.empty()) why_ = "the door could not be started";
  // The object exists even when the start failed. wait_until and wait_for_exit look at started()
  // first and return at once, so a test gets this report and not a series of timeouts.
  if (!started()) fail("cannot start the door: " + why_);
}

Door::~Door() {
  if (pid_ > 0 && exit_.how == Exit::How::running) {
    // Collects a door that has already ended, so that it is not taken for one still running and
    // reported as killed.
    reap(false);
    if (exit_.how == Exit::How::running) {
      // The child leads a process group of its own, so this reaches the programs it started too.
      // The second kill covers a child that has not got as far as setsid.
      killpg(pid_, SIGKILL);
      kill(pid_, SIGKILL);
      if (server_pid_ > 0) {
        // The server reaps it and says so.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (exit_.how == Exit::How::running && std::chrono::steady_clock::now() < until) pump(until);
      } else {
        // Blocking is fine here because SIGKILL cannot be caught or ignored.
        reap(true);
      }
      std::fprintf(stderr, "doortest: the door (pid %d) was still running when its test ended: killed\n", pid_);
    }
  }
  if (server_pid_ > 0) {
    // The server is this process's own child, so it is collected here as well; waitpid returns
    // once it has ended.
    kill(server_pid_, SIGTERM);
    waitpid(server_pid_, nullptr, 0);
  }
  for (int fd : {pidfd_, sysop_master_, attach_fd_, socket_watch_, keyboard_fd_, messages_fd_})
    if (fd >= 0) close(fd);
  line_.reset();
  // After a reported failure the folder stays, because the report tells the reader where it is.
  // The error code form of remove_all keeps the destructor from throwing.
  if (own_folder_ && !reported_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

// Prepares all that the door will look for, then forks. The order matters: files, line and clock
// must exist before the environment can name them, and the folder watch must be set before the
// door can create its socket. A false return leaves the reason in why_.
bool Door::start() {
  if (options_.program_.empty() && !options_.entry_) {
    why_ = "no program and no entry function";
    return false;
  }
  std::string pattern = temporary_base() + "/doortest-XXXXXX";
  // mkdtemp replaces the six X characters in the string itself, so `pattern` holds the real path
  // afterwards. The folder is open to its owner alone.
  if (!mkdtemp(pattern.data())) {
    why_ = "no private folder: " + std::string(std::strerror(errno));
    return false;
  }
  folder_ = pattern;
  own_folder_ = true;
  const std::string run = folder_ + "/run";
  // The inner folder is made here and not left to the door, because inotify can watch it only once
  // it exists.
  if (mkdir(drop_folder().c_str(), 0755) != 0 || mkdir(run.c_str(), 0700) != 0 ||
      mkdir((run + "/quellix").c_str(), 0700) != 0) {
    why_ = "cannot make the door's folders in " + folder_;
    return false;
  }
  // The page's terminal is UTF-8, whatever else it is.
  if (options_.line_ == LineKind::web_page) options_.caller_.charset = Charset::utf8;
  const CallerTerminal& terminal = options_.caller_;
  if (options_.drop_) {
    // A copy is filled in, so the options keep what the test gave.
    DropFile drop = *options_.drop_;
    drop.fill_in_terminal(terminal.rows, terminal.columns, terminal.charset == Charset::utf8);
    if (!drop.write(drop_folder())) {
      why_ = "cannot write the drop file into " + drop_folder();
      return false;
    }
  }
  std::vector<std::string> argv{options_.program_.empty() ? "door" : options_.program_};
  if (options_.config_) {
    DoorConfig config = *options_.config_;
    // What the test left empty is derived: the board type follows the drop file, or is GAP without
    // one, and the drop folder is the private one.
    if (config.board_type.empty()) config.board_type = options_.drop_ ? options_.drop_->board_type() : "GAP";
    if (config.drop_folder.empty()) config.drop_folder = drop_folder();
    const std::string path = folder_ + "/door.cfg";
    // The temporary stream closes at the end of this statement, so the file is completely written
    // before the door is started.
    std::ofstream(path, std::ios::binary) << config.text();
    argv.push_back(path);
  }
  if (options_.local_) argv.emplace_back("LOCAL");
  argv.insert(argv.end(), options_.arguments_.begin(), options_.arguments_.end());

  // The caller's line.
  line_ = std::make_unique<Line>();
  Line& line = *line_;
  line.kind = options_.line_;
  // When the drop file itself tells the door its descriptor, DOORKIT_COM1 stays unset for a socket
  // line and the door has to find its caller through the file.
  const bool handed_by_drop_file = options_.drop_ && options_.drop_->names_the_line();
  int ctty = -1;
  switch (line.kind) {
    case LineKind::raw_socket:
    case LineKind::telnet_socket: {
      if (!tcp_pair(line.read_fd, line.door_in)) {
        why_ = "no loopback connection for the caller";
        return false;
      }
      line.write_fd = line.read_fd;
      line.door_out = line.door_in;
      // The 3 here is LINE_FD, the number the socket gets in the child. The two must change
      // together.
      if (!handed_by_drop_file) line.wiring = line.kind == LineKind::telnet_socket ? "fd:3,telnet" : "fd:3";
      break;
    }
    case LineKind::pty_raw:
    case LineKind::pty_cooked: {
      winsize size{};
      size.ws_row = static_cast<unsigned short>(terminal.rows);
      size.ws_col = static_cast<unsigned short>(terminal.columns);
      termios modes{};
      int slave = -1;
      // The size is given at creation, so the door's first question about its terminal gets the
      // right answer.
      if (openpty(&line.read_fd, &slave, nullptr, nullptr, &size) != 0) {
        why_ = "no pty for the caller";
        return false;
      }
      // openpty has no close-on-exec option, so both ends are marked here. The copies the door
      // receives are made with dup2, which clears the mark.
      fcntl(line.read_fd, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      // Raw mode turns off echo, line editing and newline translation. A cooked pty keeps the
      // kernel's defaults.
      if (line.kind == LineKind::pty_raw && tcgetattr(slave, &modes) == 0) {
        cfmakeraw(&modes);
        tcsetattr(slave, TCSANOW, &modes);
      }
      line.write_fd = line.read_fd;
      line.door_in = line.door_out = ctty = slave;
      line.wiring = "stdio";
      break;
    }
    case LineKind::stdio: {
      int to_door[2], from_door[2];
      if (pipe2(to_door, O_CLOEXEC) != 0 || pipe2(from_door, O_CLOEXEC) != 0) {
        why_ = "no pipes for the caller";
        return false;
      }
      line.door_in = to_door[0];
      line.write_fd = to_door[1];
      line.read_fd = from_door[0];
      line.door_out = from_door[1];
      line.wiring = "stdio";
      break;
    }
    case LineKind::connect_back_tcp: {
      int port = 0;
      line.listen_fd = listen_loopback(port);
      if (line.listen_fd < 0) {
        why_ = "cannot listen on loopback for the door";
        return false;
      }
      line.wiring = "tcp:127.0.0.1:" + std::to_string(port);
      break;
    }
    case LineKind::connect_back_unix: {
      const std::string path = folder_ + "/caller.sock";
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The path and its terminating NUL must both fit. Linux gives sun_path 108 bytes, so a path
      // of 107 characters is accepted and one of 108 is refused.
      if (path.size() >= sizeof address.sun_path) {
        why_ = "the socket's path is too long: " + path;
        return false;
      }
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      line.listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (line.listen_fd < 0 || bind(line.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(line.listen_fd, 1) != 0) {
        why_ = "cannot listen on " + path;
        return false;
      }
      line.wiring = "unix:" + path;
      break;
    }
    case LineKind::listening_telnet:
    case LineKind::listening_raw:
      // With port 0 the number is not known in advance; the door states it in its messages, and
      // call_listening_door reads it there.
      line.wiring = line.kind == LineKind::listening_raw ? "tcp-listen:127.0.0.1:0,raw" : "tcp-listen:127.0.0.1:0";
      break;
    case LineKind::rlogin:
      if (options_.entry_) {
        why_ = "quellix-serve starts a program for an rlogin caller, not an entry function";
        return false;
      }
      line.rlogin = true;
      break;
    case LineKind::websocket:
    case LineKind::web_page: {
      // The kit's caller loads no page: the port needs one to serve all the same.
      const std::string web = folder_ + "/web";
      if (mkdir(web.c_str(), 0755) != 0 || !(std::ofstream(web + "/index.html") << "<!DOCTYPE html>\n")) {
        why_ = "cannot write a web page into " + web;
        return false;
      }
      line.websocket = true;
      line.wiring = "ws-listen:127.0.0.1:0,web=" + web;
      break;
    }
  }
  // A connection reported by poll may be gone by the time it is accepted; a blocking listener
  // would then stop the test.
  if (line.listen_fd >= 0) set_nonblocking(line.listen_fd);
  if (line.kind == LineKind::telnet_socket || line.kind == LineKind::listening_telnet ||
      line.kind == LineKind::websocket) {
    line.telnet = std::make_unique<TelnetClient>(terminal.rows, terminal.columns);
  }

  screen_ = std::make_unique<Screen>(terminal.rows, terminal.columns, terminal.charset);
  // A terminal's replies, such as a cursor position report, travel to the door like typed keys.
  // The function keeps `this`, so the Door must stay at one address while the screen lives.
  screen_->on_answer([this](std::string_view answer) { queue_for_caller(answer); });

  if (options_.fake_clock_) {
    clock_ = std::make_unique<TestClock>(options_.start_hour_, options_.start_minute_, options_.start_second_);
    if (!clock_->ready()) {
      why_ = "no shared memory for the test's clock";
      return false;
    }
  }

  // The environment: the test's own, less what would wire this door as
  // another's, then the kit's wiring, the board's, the test's.
  Environment env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name.rfind("DOORKIT_", 0) == 0 || name == "BBSDEV_DRP" || name == "DOOR_SOCKET_FD" || name == "LINES" ||
        name == "COLUMNS")
      continue;
    env.emplace_back(name, entry.substr(name.size() + 1));
  }
  // A name set again replaces its value where it stands.
  auto set = [&env](const std::string& name, const std::string& value) {
    const auto it = std::find_if(env.begin(), env.end(), [&](const auto& v) { return v.first == name; });
    if (it != env.end()) {
      it->second = value;
    } else {
      env.emplace_back(name, value);
    }
  };
  set("DOORKIT_SCREEN", "none");
  set("DOORKIT_GRAPHICS", "none");
  // The door's own messages are in the locale's character set: code page
  // 437, whatever the tester's terminal, unless the test sets one.
  set("LC_ALL", "C");
  set("XDG_RUNTIME_DIR", run);
  if (!line.wiring.empty()) set("DOORKIT_COM1", line.wiring);
  // A page makes its UTF-8 itself; over rlogin the terminal type says it.
  if (terminal.charset == Charset::utf8 && line.kind != LineKind::web_page && !line.rlogin) set("DOORKIT_CHARSET", "utf8");
  // The value is "4,5": the descriptor of the shared page, then the one that wakes.
  if (clock_) set("DOORKIT_TEST_CLOCK", std::to_string(CLOCK_FD) + "," + std::to_string(WAKE_FD));
  if (options_.drop_) {
    const DropFile& drop = *options_.drop_;
    // BBSDEV.DRP's socket does not say telnet; the sysop's wiring does.
    if (drop.board() == Board::bbsdev && drop.names_the_line() && line.kind == LineKind::telnet_socket)
      set("DOORKIT_DOOR32_LINE", "telnet");
    if (!drop.path_variable().empty()) set(drop.path_variable(), drop_folder() + "/" + drop.file_name());
    for (const auto& [name, value] : drop.environment()) set(name, value);
  }
  // The test's own variables come last and replace any of the settings above.
  for (const auto& [name, value] : options_.environment_) set(name, value);

  // The door's standard streams: the caller's on a pty or stdio line, else
  // the local keyboard in and the door's messages out.
  int messages[2], keyboard[2] = {-1, -1};
  if (pipe2(messages, O_CLOEXEC) != 0) {
    why_ = "no pipe for the door's messages";
    return false;
  }
  // On a pty or pipe line, standard input and output are the caller and standard error alone
  // carries messages. On the other lines both output streams go to the message pipe, and input
  // comes from the local keyboard pipe.
  const bool caller_on_stdio = line.wiring == "stdio";
  if (!caller_on_stdio && pipe2(keyboard, O_CLOEXEC) != 0) {
    why_ = "no pipe for the local keyboard";
    return false;
  }
  socket_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watch starts before the door does, so the creation of its socket cannot be missed.
  if (socket_watch_ >= 0) inotify_add_watch(socket_watch_, (run + "/quellix").c_str(), IN_CREATE | IN_MOVED_TO);

  std::vector<std::string> command = argv;
  if (line.rlogin) {
    // The server, one node, named as the configuration names the board.
    const DoorConfig config = options_.config_.value_or(DoorConfig());
    command = {serve_program(), "--rlogin", "127.0.0.1:0", "--max-nodes", "1", "--node-folder", folder_ + "/nodes",
               "--board-name", config.board_name, "--sysop", config.sysop_name, "--folder",
               options_.folder_.empty() ? folder_ : options_.folder_};
    command.insert(command.end(), options_.serve_options_.begin(), options_.serve_options_.end());
    // Separates the server's options from the command it starts for the caller.
    command.emplace_back("--");
    command.insert(command.end(), argv.begin(), argv.end());
  }
  const bool spawned = spawn(command, env, caller_on_stdio ? line.door_in : keyboard[0],
                             caller_on_stdio ? line.door_out : messages[1], messages[1],
                             caller_on_stdio ? -1 : line.door_in, ctty);
  // The parent must give up its copy of the writing end, or the pipe would not reach its end when
  // the door closes its own.
  close(messages[1]);
  messages_fd_ = messages[0];
  set_nonblocking(messages_fd_);
  if (keyboard[0] >= 0) close(keyboard[0]);
  keyboard_fd_ = keyboard[1];
  // The same holds for the door's side of the line: while a copy is open here, the caller would
  // not see the door hang up.
  if (line.door_in >= 0) close(line.door_in);
  if (line.door_out >= 0 && line.door_out != line.door_in) close(line.door_out);
  // Marks them as closed for the line's destructor, which would otherwise close these numbers
  // again.
  line.door_in = line.door_out = -1;
  // read_some stops when a descriptor says it has no more, so a blocking one would hang it.
  for (int fd : {line.read_fd, line.write_fd})
    if (fd >= 0) set_nonblocking(fd);
  if (!spawned) return false;
  // A process descriptor becomes readable when the process ends, so the exit can be polled
  // together with the data. If the call fails, pidfd_ is negative and pump asks waitpid at short
  // intervals. For rlogin it watches the server.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (!line.rlogin) return true;
  // The door is the server's: started once the caller has called.
  server_pid_ = pid_;
  // The process just forked is the server. The door's own number arrives with the server's log,
  // which read_server_log reads during the pumping below.
  pid_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout_;
  while (pid_ <= 0 && exit_.how == Exit::How::running && std::chrono::steady_clock::now() < deadline) pump(deadline);
  if (pid_ > 0) return true;
  why_ = "quellix-serve (" + command.front() + ") started no door for the rlogin caller";
  if (!messages_.empty()) why_ += "; it said:\n" + messages_.substr(messages_.size() > 2000 ? messages_.size() - 2000 : 0);
  return false;
}

bool Door::spawn(const std::vector<std::string>& argv, const Environment& env, int stdin_fd, int stdout_fd,
                 int stderr_fd, int line_fd, int ctty_fd) {
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  // These hold pointers into the strings of env_strings and argv_copy. Neither vector may grow
  // after its pointers are taken, and both must live until execve.
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);
  const std::string cwd = options_.folder_.empty() ? folder_ : options_.folder_;
  std::vector<std::pair<int, int>> moves{{stdin_fd, 0}, {stdout_fd, 1}, {stderr_fd, 2}, {line_fd, LINE_FD}};
  if (clock_) {
    moves.emplace_back(clock_->clock_fd(), CLOCK_FD);
    moves.emplace_back(clock_->wake_fd(), WAKE_FD);
  }
  if (options_.entry_) child_entry = options_.entry_;
  // Text still in stdio buffers would be copied by the fork, and an entry function's child, which
  // flushes its buffers, would print it a second time.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    why_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ > 0) return true;

  // The child: a session of its own (its pty its controlling terminal), the
  // signals as a board leaves them, only the descriptors it is handed.
  setsid();
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal stays blocked across fork and exec, so a mask set by the test program would
  // otherwise reach the door.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals also survive an exec, among them the SIGPIPE ignored by the constructor.
  // SIGKILL and SIGSTOP refuse the change without harm.
  for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
  place_descriptors(moves);
  // Works because setsid left this process a session leader without a terminal, and because
  // descriptor 0 is already the pty's slave side.
  if (ctty_fd >= 0) ioctl(0, TIOCSCTTY, 0);
  // Closes from 6 up with a clock and from 4 up without one. This also removes the temporary
  // copies at 64 and above: an entry function runs without an exec, so their close-on-exec mark
  // would have no effect.
  close_range(clock_ ? WAKE_FD + 1 : LINE_FD + 1, ~0u, 0);
  // With no line to hand over, 3 may still be something inherited from the test's process, and the
  // range above starts after it.
  if (line_fd < 0) close(LINE_FD);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  if (options_.entry_) {
    // No execve follows that could install the new environment, so the inherited one is emptied
    // and refilled in place.
    clearenv();
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // The count leaves out the null pointer that ends the argument list.
    const int status = host::run_door(run_child_entry, static_cast<int>(args.size() - 1), args.data());
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors that the fork copied from the test
    // program. It does not flush stdio either, which is why that is done just before.
    _exit(status);
  }
  execve(args[0], args.data(), envp.data());
  // Reached when execve has failed. Standard error is already the message pipe, so this text shows
  // up in the door's messages, followed by exit status 127.
  std::fprintf(stderr, "doortest: cannot run %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

// ---- reading and writing -------------------------------------------------------

std::string Door::framed_for_caller(std::string_view bytes) const {
  return line_->websocket ? websocket::frame(websocket::BINARY, std::string(bytes)) : std::string(bytes);
}

void Door::queue_for_caller(std::string_view bytes) {
  if (!line_) return;
  // The telnet encoding is applied here and the WebSocket frame in send_raw, so telnet travels
  // inside the frames. Bytes that are telnet commands already go to send_raw directly.
  send_raw(line_->telnet ? TelnetClient::encode(bytes) : std::string(bytes));
}

void Door::flush_caller() {
  if (line_ && line_->write_fd >= 0 && !line_->ended) write_some(line_->write_fd, line_->outgoing);
}

// What a WebSocket caller's terminal gets of what arrived: the data of the
// door's binary frames (the page's own text messages are the page's), with
// pings answered and the upgrade's answer taken first.
std::string Door::websocket_arrived(std::string_view bytes) {
  Line& line = *line_;
  line.incoming += bytes;
  std::string data;
  if (!line.answered) {
    const std::size_t end = line.incoming.find("\r\n\r\n");
    // The headers have not arrived in full; they stay in `incoming` until a later read completes
    // them.
    if (end == std::string::npos) return data;
    if (line.incoming.rfind("HTTP/1.1 101 ", 0) != 0) {
      fail("the door did not take the WebSocket: " + line.incoming.substr(0, line.incoming.find("\r\n")));
      line.ended = true;
      return data;
    }
    // Frames may follow the headers in the same read. What is left after the blank line is handled
    // by the loop below.
    line.incoming.erase(0, end + 4);
    line.answered = true;
    if (line.kind == LineKind::web_page) {
      // The page tells its size before anything that was typed early, columns first: "size 80 25".
      line.outgoing += websocket::frame(websocket::TEXT, "size " + std::to_string(options_.caller_.columns) + " " +
                                                             std::to_string(options_.caller_.rows));
    }
    line.outgoing += line.waiting;
    line.waiting.clear();
  }
  websocket::Frame f;
  std::size_t used = 0;
  // A read can hold several frames or part of one. Whole frames are removed one by one, and an
  // unfinished one waits for more bytes.
  while (websocket::parse_frame(line.incoming, f, used)) {
    line.incoming.erase(0, used);
    // A continuation frame does not say what it continues, so the opcode of the message's first
    // frame is used. A ping between two pieces leaves the remembered opcode alone.
    const int opcode = f.opcode == websocket::CONTINUATION ? line.message_opcode : f.opcode;
    if (f.opcode == websocket::TEXT || f.opcode == websocket::BINARY) line.message_opcode = f.opcode;
    if (opcode == websocket::BINARY || (opcode == websocket::TEXT && line.kind != LineKind::web_page)) {
      data += f.payload;
    } else if (f.opcode == websocket::PING) {
      line.outgoing += websocket::frame(websocket::PONG, f.payload);
    } else if (f.opcode == websocket::CLOSE) {
      // A close is answered with the same status code, which is the first two bytes of its
      // payload, or with an empty payload if there was none.
      line.outgoing += websocket::frame(websocket::CLOSE, f.payload.substr(0, 2));
    }
  }
  flush_caller();
  return data;
}

// Takes one slice from the line through the layers in order: rlogin handshake, WebSocket frames,
// telnet commands, recording, screen. Each layer may keep bytes back or use them up, and the
// function returns once nothing is left to pass on.
void Door::read_caller() {
  Line& line = *line_;
  std::string got;
  // At the end of the stream `got` may still hold the last bytes, so they are processed before the
  // function returns.
  if (!read_some(line.read_fd, got)) line.ended = true;
  if (got.empty()) return;
  if (line.rlogin && !line.answered) {
    // The server's NUL: the client's window size follows it, then the caller.
    if (got.front() != '\0') {
      line.ended = true;
      return;
    }
    // The door's first output may come in the same read as the NUL and goes on to the screen.
    got.erase(0, 1);
    line.answered = true;
    line.outgoing += rlogin_window(options_.caller_.rows, options_.caller_.columns) + line.waiting;
    line.waiting.clear();
    flush_caller();
  }
  if (line.websocket) got = websocket_arrived(got);
  if (got.empty()) return;
  if (line.telnet) {
    std::string reply;
    // Takes the telnet commands out of the data; the client's answers to them are sent back
    // without further encoding.
    got = line.telnet->decode(got, reply);
    if (!reply.empty()) send_raw(reply);
  }
  if (recorded_bytes_ < RECORDING_LIMIT) {
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_at_);
    // The last piece is cut to fit the limit. Recording happens after decoding, so the stored
    // bytes are what the terminal was shown. The screen below is still fed in full beyond the
    // limit.
    const std::string kept = got.substr(0, RECORDING_LIMIT - recorded_bytes_);
    recorded_bytes_ += kept.size();
    events_.emplace_back(static_cast<std::uint64_t>(at.count()), kept);
    received_ += kept;
  }
  // A screen the door clears at once (a last notice before its end, now
  // that its pauses take no time) still counts for the wait that wanted
  // it: what it waits for is looked for before each clear.
  std::size_t from = 0;
  while (waiting_for_ && !seen_) {
    // Looks for the next erase-display sequence or form feed. In "Bye", clear, "Menu", the screen
    // gets "Bye" and the condition is tested before the clear is fed. Searching from one past
    // `from` keeps the same clear from being found again.
    const std::size_t clear = std::min(got.find("\x1b[2J", from + 1), got.find('\f', from + 1));
    if (clear == std::string::npos) break;
    screen_->feed(std::string_view(got).substr(from, clear - from));
    from = clear;
    seen_ = (*waiting_for_)();
  }
  screen_->feed(std::string_view(got).substr(from));
}

// Does one round: waits until something is ready or `until` has passed, then handles each ready
// source once. Callers loop and test their own condition, since it may return early with nothing
// they wanted.
void Door::pump(std::chrono::steady_clock::time_point until) {
  Line& line = *line_;
  enum Source { from_caller, to_caller, door_calls, door_messages, sysop_output, sysop_reply, socket_made, door_ended };
  // The calls to add below can fill eight entries, and add does not check the size. A new source
  // needs room here.
  pollfd fds[9];
  Source what[9];
  nfds_t n = 0;
  auto add = [&](int fd, short events, Source source) {
    if (fd < 0) return;
    fds[n] = pollfd{fd, events, 0};
    what[n++] = source;
  };
  // A closed line would be reported as ready by each poll, and the waits would spin.
  if (!line.ended) {
    add(line.read_fd, POLLIN, from_caller);
    // Asked for while bytes are queued; an idle socket can nearly always be written to, so poll
    // would return at once.
    if (!line.outgoing.empty()) add(line.write_fd, POLLOUT, to_caller);
  }
  add(line.listen_fd, POLLIN, door_calls);
  add(messages_fd_, POLLIN, door_messages);
  add(sysop_master_, POLLIN, sysop_output);
  if (attach_answer_.find('\n') == std::string::npos) add(attach_fd_, POLLIN, sysop_reply);
  if (sysop_master_ < 0) add(socket_watch_, POLLIN, socket_made);
  if (exit_.how == Exit::How::running) add(pidfd_, POLLIN, door_ended);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  // Without a process descriptor (an old kernel) the door's end is looked
  // for every few milliseconds.
  int wait_ms = static_cast<int>(std::max<long long>(0, left.count() + 1));
  if (retry_soon_) wait_ms = std::min(wait_ms, 1);
  retry_soon_ = false;
  // After an interrupted poll the loop below finds all the results still at zero and handles
  // nothing.
  if (::poll(fds, n, pidfd_ < 0 ? std::min(wait_ms, 5) : wait_ms) < 0 && errno != EINTR) return;
  for (nfds_t i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    switch (what[i]) {
      case from_caller: read_caller(); break;
      case to_caller: flush_caller(); break;
      case door_calls: {
        const int fd = accept4(line.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
          // A line has one caller, so the listener is closed once the door has called. Text typed
          // before that has been waiting in `outgoing` and is flushed now.
          close(line.listen_fd);
          line.listen_fd = -1;
          line.read_fd = line.write_fd = fd;
          flush_caller();
        }
        break;
      }
      case door_messages: {
        std::string got;
        // The end of the pipe can arrive along with final text, which is still added below.
        if (!read_some(messages_fd_, got)) {
          close(messages_fd_);
          messages_fd_ = -1;
        }
        messages_ += got;
        if (messages_.size() > MESSAGES_KEPT) messages_.erase(0, messages_.size() - MESSAGES_KEPT);
        if (line.rlogin) read_server_log(got);
        // New text may contain the address a listening door waits on. For other kinds of line this
        // returns at once.
        call_listening_door();
        break;
      }
      case sysop_output: {
        std::string got;
        if (!read_some(sysop_master_, got)) {
          close(sysop_master_);
          sysop_master_ = -1;
        }
        if (sysop_) sysop_->screen_.feed(got);
        break;
      }
      case sysop_reply: read_some(attach_fd_, attach_answer_, 512); break;
      case socket_made: {
        char events[4096];
        // The events' contents are not needed: they end the poll so that the waiting condition
        // looks into the folder again. Unread, they would end each later poll too.
        while (::read(socket_watch_, events, sizeof events) > 0) {
        }
        break;
      }
      case door_ended: reap(false); break;
    }
  }
  if (pidfd_ < 0 && exit_.how == Exit::How::running) reap(false);
}

// A door (or the door server) that listens says where; the caller calls there.
void Door::call_listening_door() {
  Line& line = *line_;
  if ((line.kind != LineKind::listening_telnet && line.kind != LineKind::listening_raw && !line.websocket &&
       !line.rlogin) ||
      line.read_fd >= 0 || line.ended)
    return;
  const std::string said = line.rlogin ? "listener up: rlogin on 127.0.0.1:" : "waiting for a caller on 127.0.0.1:";
  const std::size_t at = messages_.find(said);
  if (at == std::string::npos || messages_.find('\n', at) == std::string::npos) return;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<std::uint16_t>(std::atoi(messages_.c_str() + at + said.size())));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd >= 0) close(fd);
    line.ended = true;
    return;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  set_nonblocking(fd);
  line.read_fd = line.write_fd = fd;
  if (line.websocket) {
    // Replacing the queue loses nothing, because before the handshake's answer typed text is kept
    // in `waiting`. On a plain listening line `outgoing` already holds it and is flushed below.
    line.outgoing = websocket::upgrade_request(line.kind == LineKind::web_page ? "quellix" : "telnet");
  } else if (line.rlogin) {
    const RloginCall& call = options_.rlogin_;
    const std::string terminal = !call.terminal.empty()                        ? call.terminal
                                 : options_.caller_.charset == Charset::utf8 ? "xterm-utf8/38400"
                                                                               : "ansi/38400";
    // The opening is a NUL, then the client's user, the server's user and the terminal with its
    // speed, each ended by a NUL. The first is built by count, because a string made from a
    // literal would stop at the NUL and be empty.
    line.outgoing = std::string(1, '\0') + call.client_user + '\0' + call.server_user + '\0' + terminal + '\0';
  }
  flush_caller();
}

// quellix-serve's log, a line at a time: which door it started for the
// caller, and how that door ended.
void Door::read_server_log(std::string_view got) {
  // Reads end anywhere, so an unfinished line stays here until its newline arrives.
  server_line_ += got;
  for (std::size_t end; (end = server_line_.find('\n')) != std::string::npos; server_line_.erase(0, end + 1)) {
    // "YYYY-MM-DD HH:MM:SS event": a door's own lines are "node N: ...".
    const std::string line = server_line_.substr(0, end);
    // Finds the second space, after the date and the time. In a line with no space the inner
    // result plus one wraps to 0, the search finds nothing again, and the event is empty.
    const std::size_t time_end = line.find(' ', line.find(' ') + 1);
    const std::string event = time_end == std::string::npos ? "" : line.substr(time_end + 1);
    if (pid_ <= 0 && event.rfind("caller connected: ", 0) == 0) pid_ = static_cast<pid_t>(number_after(event, " pid "));
    if (exit_.how != Exit::How::running || event.rfind("door ended: ", 0) != 0) continue;
    // Cuts off the running time at the end. Searching from the back keeps an " after " inside the
    // door's own name from being taken for it.
    const std::string how = event.substr(0, event.rfind(" after "));
    // The closing bracket is part of the pattern, and the last match counts. An event with ")
    // status 3" gives exit code 3; one with ") signal 9" gives signal 9.
    const std::size_t status = how.rfind(") status "), signal = how.rfind(") signal ");
    if (status != std::string::npos) {
      exit_ = {Exit::How::exited, static_cast<int>(number_after(how.substr(status), " status ")), 0};
    } else if (signal != std::string::npos) {
      exit_ = {Exit::How::signalled, -1, static_cast<int>(number_after(how.substr(signal), " signal "))};
    } else {
      continue;
    }
    take_last_output();
  }
}

// Records the end of the door if it has come. Once exit_ is set it returns at once, so the state
// is not overwritten and waitpid is not asked about a number that may belong to another process by
// then.
void Door::reap(bool block) {
  if (exit_.how != Exit::How::running) return;
  pid_t& child = server_pid_ > 0 ? server_pid_ : pid_;
  if (child <= 0) return;
  if (server_pid_ > 0 && messages_fd_ >= 0) {
    // The door's end is what the server says of it.
    std::string got;
    // The log is read before the server is asked about, so that if both have ended, the door's own
    // exit status is taken and not the server's.
    read_some(messages_fd_, got, MESSAGES_KEPT);
    messages_ += got;
    read_server_log(got);
    if (exit_.how != Exit::How::running) return;
  }
  int status = 0;
  // Without blocking, waitpid gives 0 while the child runs. That and an error both leave the state
  // as running.
  if (waitpid(child, &status, block ? 0 : WNOHANG) != child) return;
  // `child` refers to this variable. Clearing it keeps the destructor from signalling a process
  // number that has been given back to the system.
  if (server_pid_ > 0) server_pid_ = 0;  // reaped: a server that ended before its door said so
  if (WIFEXITED(status)) {
    exit_ = {Exit::How::exited, WEXITSTATUS(status), 0};
  } else {
    exit_ = {Exit::How::signalled, -1, WTERMSIG(status)};
  }
  take_last_output();
}

void Door::take_last_output() {
  // What it sent just before it ended; a program it left running may keep
  // the line open, so only what is there now.
  if (line_ && !line_->ended && line_->read_fd >= 0) {
    // The bound is 16 MiB over 64 KiB, or 256 slices, so a leftover program that keeps writing
    // cannot hold the test here.
    for (std::size_t slices = 0; slices < RECORDING_LIMIT / READ_SLICE && !line_->ended; ++slices) {
      pollfd p{line_->read_fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      read_caller();
    }
  }
  if (messages_fd_ >= 0) {
    std::string got;
    read_some(messages_fd_, got, MESSAGES_KEPT);
    messages_ += got;
  }
  if (sysop_master_ >= 0 && sysop_) {
    std::string got;
    read_some(sysop_master_, got, MESSAGES_KEPT);
    sysop_->screen_.feed(got);
  }
}

// ---- what a test does ------------------------------------------------------------

std::chrono::milliseconds Door::timeout_or_default(std::chrono::milliseconds t) const {
  // Zero or a negative value stands for the timeout given in the options.
  return t.count() > 0 ? t : options_.timeout_;
}

void Door::type(std::string_view text) {
  queue_for_caller(options_.caller_.charset == Charset::cp437 ? as_cp437(text) : std::string(text));
}

void Door::press(Key key, int times) {
  for (int i = 0; i < times; ++i) queue_for_caller(key_bytes(key, options_.caller_.backspace));
}

// Sends bytes without telnet encoding, though a WebSocket line still wraps them in a frame.
void Door::send_raw(std::string_view bytes) {
  if (!line_) return;
  Line& line = *line_;
  const std::string framed = framed_for_caller(bytes);
  // Nothing of the caller's goes before the handshake's answer.
  ((line.websocket || line.rlogin) && !line.answered ? line.waiting : line.outgoing) += framed;
  flush_caller();
}

void Door::resize(int rows, int columns) {
  if (!line_) return;
  screen_->resize(rows, columns);
  // The stored size is kept current because a handshake still to come and the recording's header
  // read it.
  options_.caller_.rows = rows;
  options_.caller_.columns = columns;
  if (line_->telnet) send_raw(line_->telnet->resize(rows, columns));
  if (line_->rlogin) send_raw(rlogin_window(rows, columns));
  if (line_->kind == LineKind::web_page) {
    // Framed here as a text message, because send_raw would make it a binary one. Before the
    // upgrade is answered it waits with the rest.
    const std::string size =
        websocket::frame(websocket::TEXT, "size " + std::to_string(columns) + " " + std::to_string(rows));
    (line_->answered ? line_->outgoing : line_->waiting) += size;
    flush_caller();
  }
  if (line_->kind == LineKind::pty_raw || line_->kind == LineKind::pty_cooked) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel stores the new size and sends SIGWINCH to the terminal's foreground process group
    // if the size changed.
    ioctl(line_->read_fd, TIOCSWINSZ, &size);
  }
}

void Door::hang_up() {
  if (!line_) return;
  for (int* fd : {&line_->read_fd, &line_->write_fd}) {
    if (*fd < 0) continue;
    if (fd == &line_->write_fd && line_->write_fd == line_->read_fd) {
      *fd = -1;
      continue;
    }
    close(*fd);
    *fd = -1;
  }
  if (line_->listen_fd >= 0) close(line_->listen_fd);
  line_->listen_fd = -1;
  // From here on flush_caller and pump leave the line alone; what is typed afterwards is queued
  // and not sent.
  line_->ended = true;
}

void Door::type_local(std::string_view text) {
  // On pty and stdio lines there is no keyboard pipe, and the text is dropped.
  if (keyboard_fd_ < 0) return;
  std::string bytes(text);
  write_some(keyboard_fd_, bytes);
}

TestClock& Door::clock() {
  if (!clock_) clock_ = std::make_unique<TestClock>(0, 0, 0);  // a clock no door reads
  return *clock_;
}

void Door::signal(int signal) {
  if (pid_ > 0 && exit_.how == Exit::How::running) kill(pid_, signal);
}

bool Door::wait_until(const std::function<bool()>& ready, std::string_view what, std::chrono::milliseconds timeout) {
  if (!started()) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout_or_default(timeout);
  // Lets read_caller test the condition between two clears of the screen while pump runs.
  waiting_for_ = &ready;
  seen_ = false;
  // Clears the pointer on each way out. The function it points to belongs to the caller and may be
  // gone once this returns.
  struct Done {
    const std::function<bool()>*& waiting;
    ~Done() { waiting = nullptr; }
  } done{waiting_for_};
  for (;;) {
    // Tested before the door's state, so text the door sent just before ending still fulfils the
    // wait. The last output is collected before the exit is seen here.
    if (seen_ || ready()) return true;
    if (exit_.how != Exit::How::running) {
      fail("waiting for " + std::string(what) + ": the door " + exit_.text());
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      fail("waited " + std::to_string(timeout_or_default(timeout).count()) + " ms for " + std::string(what));
      return false;
    }
    pump(deadline);
  }
}

bool Door::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return screen_->contains(text); }, "\"" + std::string(text) + "\" on the caller's screen",
                    timeout);
}

bool Door::wait_for_cursor(int row, int column, std::chrono::milliseconds timeout) {
  return wait_until([&] { return screen_->cursor_row() == row && screen_->cursor_column() == column; },
                    "the caller's cursor at row " + std::to_string(row) + ", column " + std::to_string(column),
                    timeout);
}

bool Door::wait_for_message(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return messages_.find(text) != std::string::npos; },
                    "\"" + std::string(text) + "\" in the door's messages", timeout);
}

Exit Door::wait_for_exit(std::chrono::milliseconds timeout) {
  if (!started()) return exit_;
  const auto deadline = std::chrono::steady_clock::now() + timeout_or_default(timeout);
  while (exit_.how == Exit::How::running) {
    if (std::chrono::steady_clock::now() >= deadline) {
      fail("waited " + std::to_string(timeout_or_default(timeout).count()) + " ms for the door to end");
      return exit_;
    }
    pump(deadline);
  }
  return exit_;
}

Exit Door::exit_now() {
  reap(false);
  return exit_;
}

// ---- failures and recordings ----------------------------------------------------

std::string Door::recording() const {
  // The header is one JSON object on a line of its own, and each event below is a line with its
  // time, the letter o for output and its text.
  std::string cast = "{\"version\": 2, \"width\": " + std::to_string(options_.caller_.columns) +
                     ", \"height\": " + std::to_string(options_.caller_.rows) +
                     ", \"env\": {\"TERM\": \"ansi\"}}\n";
  for (const auto& [at, bytes] : events_) {
    char time[32];
    // Times are kept in microseconds and written in seconds: 1500000 becomes 1.500000.
    std::snprintf(time, sizeof time, "%.6f", static_cast<double>(at) / 1e6);
    cast += std::string("[") + time + ", \"o\", " + json_string(bytes, options_.caller_.charset) + "]\n";
  }
  return cast;
}

std::string Door::save_recording() {
  const char* folder = std::getenv("DOORTEST_OUTPUT_DIR");
  std::string name = recording_name().empty() ? "doortest-" + std::to_string(getpid()) : recording_name();
  // A slash would name a folder that may not exist, so it becomes an underscore, as a space does.
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  // The first file has the bare name, the second ends in -2 and the third in -3, since the count
  // has already been raised when it is added.
  if (recordings_saved++ > 0) name += "-" + std::to_string(recordings_saved);
  const std::string path = (folder && *folder ? std::string(folder) : std::filesystem::current_path().string()) +
                           "/" + name + ".cast";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << recording();
  // The flush shows a failed open or write, and the empty result lets fail leave the recording out
  // of its report.
  return out.flush() ? path : "";
}

// Builds the report and hands it to the reporter. Before the door has started there may be no
// screen to show, so the message is then the reason alone. The call returns, and the waits signal
// the failure through their results.
void Door::fail(const std::string& what) {
  std::string message = "doortest: " + what + "\n";
  if (started()) {
    message += "The door (" + (options_.program_.empty() ? std::string("an entry function") : options_.program_) +
               ", pid " + std::to_string(pid_) + ", " + std::string(line_kind_name(options_.line_)) + ") " +
               exit_.text() + ".\n";
    message += "The caller's " + screen_->framed();
    if (sysop_) message += "The sysop's " + sysop_->screen_.framed();
    if (!messages_.empty()) {
      const std::size_t tail = 4000;
      message += "The door's messages" + std::string(messages_.size() > tail ? " (the end)" : "") + ":\n" +
                 messages_.substr(messages_.size() > tail ? messages_.size() - tail : 0) + "\n";
    }
    const std::string cast = save_recording();
    if (!cast.empty()) message += "The session's recording: " + cast + " (asciinema play " + cast + ")\n";
    if (own_folder_) message += "The door's folder, kept: " + folder_ + "\n";
  }
  reported_ = true;
  reporter()(message);
}

// ---- the sysop ------------------------------------------------------------------

Sysop& Door::sysop() {
  // The sysop attaches on first use. The reference is valid even if that failed, because
  // attach_sysop creates the object in each case.
  if (!sysop_) attach_sysop();
  return *sysop_;
}

void Door::attach_sysop() {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    fail("no pty for the sysop's terminal");
    sysop_.reset(new Sysop(*this, -1));
    return;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  set_nonblocking(master);
  sysop_.reset(new Sysop(*this, master));
  sysop_->screen_.on_answer([master](std::string_view answer) {
    std::string bytes(answer);
    write_some(master, bytes);
  });
  // The door offers its console once it has described its session.
  const std::string folder = folder_ + "/run/quellix";
  const std::string suffix = "-" + std::to_string(pid_) + ".sock";
  std::string socket_path;
  wait_until(
      [&] {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return false;
        while (const dirent* e = readdir(dir)) {
          const std::string name = e->d_name;
          // The name must begin with "node" and end with this door's process number: for 4312,
          // "-4312.sock". Comparing the whole ending with its dash keeps 14312 from matching.
          if (name.rfind("node", 0) == 0 && name.size() > suffix.size() &&
              name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            socket_path = folder + "/" + name;
        }
        closedir(dir);
        return !socket_path.empty();
      },
      "the door's sysop socket");
  if (socket_path.empty()) {
    close(slave);
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and the copy stops one byte short of the end, so the path stays
  // terminated.
  std::memcpy(address.sun_path, socket_path.c_str(), std::min(socket_path.size() + 1, sizeof address.sun_path - 1));
  // The socket's name is there from its bind; it takes calls from its
  // listen, a moment later: a refused call is made again at once.
  int connection = -1;
  wait_until(
      [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
          connection = fd;
          return true;
        }
        // Read before close, which could change errno.
        const bool refused = errno == ECONNREFUSED;
        if (fd >= 0) close(fd);
        if (refused) retry_soon_ = true;
        // A refusal keeps the wait going, with a short poll before the next try. Another error
        // ends it as well; `connection` is then still negative and tells the two outcomes apart.
        return !refused;
      },
      "the door's sysop socket to take calls");
  if (connection < 0) {
    // If the door has ended, wait_until has reported that already.
    if (exit_.how == Exit::How::running) fail("cannot reach the door's sysop socket " + socket_path);
    close(slave);
    return;
  }
  const std::string request = "attach view=0 sixel=0 unicode=1 term=xterm-256color\n";
  iovec io{const_cast<char*>(request.data()), request.size()};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  // Control data must be aligned for its header. The space includes padding, while the length set
  // below does not.
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(2 * sizeof(int));
  const int fds[2] = {slave, slave};
  // The kernel gives the door its own copies of both descriptors along with the request's bytes.
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  const bool sent = sendmsg(connection, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  // Our copy has to go, or the master side would not see the end when the door closes its own.
  close(slave);
  set_nonblocking(connection);
  // The connection stays open while the sysop is attached.
  attach_fd_ = connection;
  if (sent) wait_until([&] { return attach_answer_.find('\n') != std::string::npos; }, "the door's answer to the sysop");
  if (attach_answer_.rfind("ok", 0) != 0) {
    if (sent && !attach_answer_.empty()) fail("the door did not take the sysop: " + attach_answer_);
    close(connection);
    attach_fd_ = -1;
    return;
  }
  // From now on pump reads the door's console output and feeds it to the sysop's screen.
  sysop_master_ = master;
}

// The last two rows of the 25-row terminal opened in attach_sysop.
std::string Sysop::status_line() const { return screen_.row_text(24) + "\n" + screen_.row_text(25); }

void Sysop::type(std::string_view text) {
  std::string bytes(text);
  write_some(master_, bytes);
}

void Sysop::press(Key key, int times) {
  for (int i = 0; i < times; ++i) type(key_bytes(key));
}

// Alt is sent as an escape byte before the letter, as terminals commonly do.
void Sysop::press_alt(char letter) { type(std::string("\x1b") + letter); }

bool Sysop::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  // Waiting through the door keeps the caller's line and the messages moving too, so the door is
  // not held up by a full pipe.
  return door_.wait_until([&] { return screen_.contains(text); },
                          "\"" + std::string(text) + "\" on the sysop's screen", timeout);
}

// ---- golden screens -------------------------------------------------------------

bool Door::matches_golden(const std::string& path) {
  // Whatever is on its way is on the screen first.
  pump(std::chrono::steady_clock::now());
  const std::string difference = compare_with_golden(*screen_, path);
  if (difference.empty()) return true;
  fail(difference);
  return false;
}

bool Door::matches_golden_rip(const std::string& path) {
  // Compares the decoded bytes kept from the line and not the screen, so what came after the
  // recording limit is not part of it.
  const std::string difference = compare_rip_with_golden(received_, path, folder_);
  if (difference.empty()) return true;
  fail(difference);
  return false;
}

}  // namespace doortest
