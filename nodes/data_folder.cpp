#include "nodes/data_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "door_kit/doorkit.h"

namespace nodes {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Why an open failed, in a sysop's words.
std::string open_error(int error) {
  if (error == ELOOP) return "is a symbolic link";
  if (error == ENXIO) return "is a FIFO or device";
  return errno_text(error);
}

// The signal that ends a lock wait at its deadline: a real-time signal
// whose handler does nothing, installed without SA_RESTART so that the wait
// returns EINTR. -1 when the door already uses it for something else; lock
// waits then poll.
int lock_deadline_signal() {
  static const int chosen = [] {
    const int signal_number = SIGRTMIN + 6;
    if (signal_number > SIGRTMAX) return -1;
    struct sigaction old {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return -1;
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(signal_number, &action, nullptr) == 0 ? signal_number : -1;
  }();
  return chosen;
}

// A one-shot timer per thread that sends the deadline signal to that thread.
class DeadlineTimer {
 public:
  DeadlineTimer() {
    const int signal_number = lock_deadline_signal();
    if (signal_number < 0) return;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal_number;
    event._sigev_un._tid = gettid();  // sigev_notify_thread_id, which this glibc does not name
    created_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }
  ~DeadlineTimer() {
    if (created_) timer_delete(timer_);
  }
  bool arm(int ms) {
    if (!created_) return false;
    // A blocked signal would let the wait run on past its deadline.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, lock_deadline_signal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    itimerspec spec{};
    spec.it_value.tv_sec = ms / 1000;
    spec.it_value.tv_nsec = (ms % 1000) * 1000000L;
    return timer_settime(timer_, 0, &spec, nullptr) == 0;
  }
  void disarm() {
    itimerspec spec{};
    timer_settime(timer_, 0, &spec, nullptr);
  }

 private:
  timer_t timer_{};
  bool created_ = false;
};

struct flock range(short type, off_t start, off_t length) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = length;
  return l;
}

using Clock = std::chrono::steady_clock;
constexpr int SLICE_MS = 100;

int ms_until(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

void report_skipped(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "nodes: skipped %s: %s\n", what.c_str(), why.c_str());
}

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

DataFolder::~DataFolder() {
  if (fd_ >= 0) close(fd_);
}

DataFolder::DataFolder(DataFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

DataFolder& DataFolder::operator=(DataFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

std::string DataFolder::default_path() {
  const char* set = std::getenv("DOORKIT_DATA_FOLDER");
  if (set && *set) return set;
  return ".";
}

Result DataFolder::open(const std::string& path) {
  // The folder itself is the sysop's choice: a link to it is followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::refused("data folder " + path + ": " + errno_text(errno));
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  path_ = path;
  return {};
}

Result DataFolder::open_sub(const DataFolder& parent, const std::string& name) {
  if (!valid_name(name)) return Result::refused("bad folder name " + name);
  if (mkdirat(parent.fd(), name.c_str(), 02770) != 0 && errno != EEXIST) {
    return Result::refused(parent.path() + "/" + name + ": " + errno_text(errno));
  }
  const int fd = openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Result::refused(parent.path() + "/" + name + ": " + (errno == ENOTDIR ? "is not a folder" : open_error(errno)));
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  path_ = parent.path() + "/" + name;
  return {};
}

int DataFolder::open_file(const std::string& name, int flags, std::string& error) const {
  if (!valid_name(name)) {
    error = "bad file name";
    errno = EINVAL;
    return -1;
  }
  const int fd = openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0660);
  if (fd < 0) {
    const int why = errno;
    error = open_error(why);
    errno = why;
    return -1;
  }
  struct stat st {};
  // A count of 0 is a file replaced since it was opened: read as it was.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    error = !S_ISREG(st.st_mode) ? "is not a plain file" : "has other names (hard links)";
    close(fd);
    errno = EINVAL;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result read_all(int fd, std::size_t limit, std::string& content) {
  content.clear();
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  struct stat st {};
  if (fstat(fd, &st) != 0) return Result::refused(errno_text(errno));
  if (static_cast<std::size_t>(st.st_size) > limit) return Result::refused(too_large);
  // The size may change while it is read: the limit holds for what is read.
  char buffer[8192];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result::refused(errno_text(errno));
    if (n == 0) return {};
    content.append(buffer, static_cast<std::size_t>(n));
    at += n;
    if (content.size() > limit) return Result::refused(too_large);
  }
}

bool read_exactly(int fd, void* buffer, std::size_t size, off_t at, bool zeros_past_end) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && zeros_past_end) {
      std::memset(p, 0, size);
      return true;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

bool write_exactly(int fd, const void* buffer, std::size_t size, off_t at) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = pwrite(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

Result DataFolder::read_file(const std::string& name, std::size_t limit, std::string& content) const {
  std::string error;
  const int fd = open_file(name, O_RDONLY, error);
  if (fd < 0) return Result::refused(name + " " + error);
  Result r = read_all(fd, limit, content);
  close(fd);
  if (!r.ok()) r.error = name + " " + r.error;
  return r;
}

std::string random_hex() {
  unsigned char bytes[4] = {};
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
    const auto t = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) ^ static_cast<std::uint64_t>(getpid());
    std::memcpy(bytes, &t, sizeof bytes);
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  return hex;
}

namespace {

// How long a temporary of a whole-file write may stand before it is taken
// for the leftover of a writer that died between writing and renaming; a
// live writer needs a fraction of a second.
constexpr time_t STALE_TEMPORARY_SECONDS = 60;

// Whether `entry` is a temporary of a whole-file write of `name`: ".NAME."
// then eight hex digits, then ".tmp".
bool temporary_of(std::string_view entry, const std::string& name) {
  const std::size_t head = name.size() + 2, tail = 4;
  if (entry.size() != head + 8 + tail || entry[0] != '.' || entry.substr(1, name.size()) != name ||
      entry[name.size() + 1] != '.' || entry.substr(head + 8) != ".tmp")
    return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(head), entry.begin() + static_cast<std::ptrdiff_t>(head + 8),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporaries of `name` that dead writers left behind.
void remove_stale_temporaries(int folder_fd, const std::string& name) {
  const int listing = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* d = readdir(dir)) {
    if (!temporary_of(d->d_name, name)) continue;
    struct stat st {};
    if (fstatat(folder_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > STALE_TEMPORARY_SECONDS)
      unlinkat(folder_fd, d->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

Result DataFolder::replace_file(const std::string& name, std::string_view content) const {
  if (!valid_name(name)) return Result::refused("bad file name " + name);
  remove_stale_temporaries(fd_, name);
  // A hidden name, so that no reader takes the half-written file for one
  // of the folder's own.
  const std::string temporary = "." + name + "." + random_hex() + ".tmp";
  const int fd = openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0) return Result::refused(name + ": " + errno_text(errno));
  const bool written = write_exactly(fd, content.data(), content.size(), 0);
  const int error = written ? (fdatasync(fd) == 0 ? 0 : errno) : errno;
  close(fd);
  if (error != 0 || renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
    const int why = error != 0 ? error : errno;
    unlinkat(fd_, temporary.c_str(), 0);
    return Result::refused(name + ": " + errno_text(why));
  }
  return {};
}

void DataFolder::remove(const std::string& name) const { unlinkat(fd_, name.c_str(), 0); }

Result lock_range(int fd, short type, off_t start, off_t length, int timeout_ms) {
  struct flock l = range(type, start, length);
  if (fcntl(fd, F_OFD_SETLK, &l) == 0) return {};
  if (errno != EAGAIN && errno != EACCES) return Result::refused("lock: " + errno_text(errno));
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (timeout_ms > 0) platform_flush();  // the caller hears what came before the wait
  thread_local DeadlineTimer timer;
  for (;;) {
    const int left = ms_until(end);
    if (left == 0) return {Status::timed_out, "the lock was held longer than " + std::to_string(timeout_ms) + " ms"};
    // In slices, so that a signal's request to end the door (served at the
    // PC's next entry point) ends the wait too.
    if (timer.arm(std::min(left, SLICE_MS))) {
      l = range(type, start, length);
      const int r = fcntl(fd, F_OFD_SETLKW, &l);
      const int error = errno;
      timer.disarm();
      if (r == 0) return {};
      if (error != EINTR) return Result::refused("lock: " + errno_text(error));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      l = range(type, start, length);
      if (fcntl(fd, F_OFD_SETLK, &l) == 0) return {};
    }
    platform_service();
  }
}

void unlock_range(int fd, off_t start, off_t length) {
  struct flock l = range(F_UNLCK, start, length);
  fcntl(fd, F_OFD_SETLK, &l);
}

bool locked_elsewhere(int fd, off_t start, off_t length) {
  struct flock l = range(F_WRLCK, start, length);
  if (fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
  return l.l_type != F_UNLCK;
}

}  // namespace nodes
