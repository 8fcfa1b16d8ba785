// The descriptor-based line every Linux back end builds on.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "host/lines/lines.h"
#include "host/process/signals.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace host {

namespace {

// The read end of a pipe whose write end stays open: never readable, so a
// line without a caller never wakes an idle wait.
int never_ready_fd() {
  static int fd = [] {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    return p[0];
  }();
  return fd;
}

int null_output_fd() {
  static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

bool descriptor_is_socket(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

bool descriptor_is_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

std::uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint64_t(ts.tv_sec) * 1'000'000'000 + std::uint64_t(ts.tv_nsec);
}

}  // namespace

FdLine::FdLine(int read_fd, int write_fd, bool connected, bool telnet, bool owns_fds)
    : read_fd_(read_fd), write_fd_(write_fd), connected_(connected), telnet_on_(telnet), owns_fds_(owns_fds) {
  socket_ = descriptor_is_socket(write_fd_);
  // A board hands the caller over on a descriptor of its choosing: no
  // program the door starts (the sysop's shell) inherits it.
  for (int fd : {read_fd_, write_fd_}) {
    if (fd > STDERR_FILENO) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  counts_losses = true;
  drop_lent();
  if (connected_) {
    answered_ = true;
    if (telnet_on_) out_ = telnet_.opening();
  }
}

FdLine::~FdLine() {
  // The program is ending: what is still queued gets the end's grace.
  if (connected_) flush_for(PROGRAM_END_GRACE_MS);
  give_back_terminal();
  if (owns_fds_) {
    close(read_fd_);
    if (write_fd_ != read_fd_) close(write_fd_);
  }
}

void FdLine::connected_on(int fd) {
  if (fd != read_fd_) {
    dup3(fd, read_fd_, O_CLOEXEC);
    close(fd);
  }
  write_fd_ = read_fd_;
  socket_ = descriptor_is_socket(read_fd_);
  if (socket_) {
    int on = 1;
    setsockopt(read_fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  connected_ = true;
  out_.clear();
  out_pos_ = 0;
  wire_.clear();
  wire_pos_ = 0;
  drop_lent();
  if (telnet_on_) out_ = telnet_.opening();
  flush();
}

void FdLine::lose_carrier() {
  if (!connected_) return;
  connected_ = false;
  ++losses;
  out_.clear();
  out_pos_ = 0;
  wire_.clear();
  wire_pos_ = 0;
  drop_lent();
  if (socket_) shutdown(read_fd_, SHUT_RDWR);
  give_back_terminal();
  dup3(never_ready_fd(), read_fd_, O_CLOEXEC);
  if (write_fd_ != read_fd_) dup3(null_output_fd(), write_fd_, O_CLOEXEC);
}

std::size_t FdLine::read(std::uint8_t* buffer, std::size_t size) {
  if (!connected_ || size == 0) return 0;
  // A door that polls for input between every byte it sends would spend
  // most of its time asking the kernel; a descriptor that was quiet is
  // asked again after QUIET_NS, or at once after the next device poll
  // (poll(), at least every millisecond while the door runs). Reading the
  // clock costs as much as the rest: it is read on every 256th look, and
  // the 255 between are skipped by the caller (or here). A FOSSIL door
  // looks twice for every byte it sends.
  std::uint64_t now = 0;
  if (quiet_since_ns_ != 0) {
    if (reads_to_skip > 0) {
      --reads_to_skip;
      return 0;
    }
    if ((now = monotonic_ns()) - quiet_since_ns_ < QUIET_NS) {
      reads_to_skip = QUIET_LOOKS_SKIPPED;
      return 0;
    }
  }
  pollfd p{read_fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
    quiet_since_ns_ = now != 0 ? now : monotonic_ns();
    reads_to_skip = QUIET_LOOKS_SKIPPED;
    return 0;
  }
  quiet_since_ns_ = 0;
  reads_to_skip = 0;
  std::uint8_t raw[4096];
  const ssize_t n = ::read(read_fd_, raw, size < sizeof raw ? size : sizeof raw);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (n <= 0) {
    lose_carrier();  // end of file, or a pty whose terminal went away (EIO)
    return 0;
  }
  if (framed_) {
    std::string data;
    const bool open = unwrap(raw, static_cast<std::size_t>(n), data, wire_);
    std::memcpy(buffer, data.data(), data.size());
    if (!open) {
      flush();
      lose_carrier();
    }
    return data.size();
  }
  if (!telnet_on_) {
    std::memcpy(buffer, raw, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
  std::string data, reply;
  telnet_.decode(raw, static_cast<std::size_t>(n), data, reply);
  // A caller who forces more answers than it reads gets no more of them.
  if (queued() + reply.size() <= OUTPUT_LIMIT) out_.append(reply);
  if (queued() >= OUTPUT_LIMIT) ++losses;  // clear to send is gone
  std::memcpy(buffer, data.data(), data.size());
  return data.size();
}

void FdLine::queue(const std::uint8_t* data, std::size_t size) {
  if (out_pos_ > 0 && out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
  if (telnet_on_) {
    Telnet::encode(data, size, out_);
  } else {
    out_.append(reinterpret_cast<const char*>(data), size);
  }
}

std::size_t FdLine::write(const std::uint8_t* data, std::size_t size) {
  take_lent();
  if (!connected_ || given_up_) return size;
  // One byte at a time is how a UART hands them over.
  if (size == 1 && !telnet_on_ && out_pos_ == 0 && out_.size() + 1 < SEND_AT) {
    out_.push_back(static_cast<char>(*data));
    lend();
    return 1;
  }
  if (queued() >= OUTPUT_LIMIT) {
    flush();
    if (queued() >= OUTPUT_LIMIT) return output_given_up() ? size : 0;
  }
  queue(data, size);
  if (queued() >= SEND_AT) flush();
  if (queued() >= OUTPUT_LIMIT) ++losses;  // clear to send is gone
  lend();
  return size;
}

void FdLine::lend() {
  if (connected_ && !given_up_ && !telnet_on_ && out_pos_ == 0 && out_.size() + 1 < LENT_ROOM) {
    lent_next = lent_;
    lent_end = lent_ + (LENT_ROOM - 1 - out_.size());
  }
}

void FdLine::take_lent() {
  const auto n = static_cast<std::size_t>(lent_next - lent_);
  drop_lent();
  out_.append(reinterpret_cast<const char*>(lent_), n);
}

void FdLine::flush() {
  take_lent();
  if (framed_ && connected_ && out_pos_ < out_.size() && wrap(out_.data() + out_pos_, out_.size() - out_pos_, wire_)) {
    out_.clear();
    out_pos_ = 0;
  }
  while (connected_ && queued() > 0) {
    const bool framed_bytes = wire_pos_ < wire_.size();
    if (!framed_bytes && framed_) break;  // the rest waits to be wrapped
    std::string& buffer = framed_bytes ? wire_ : out_;
    std::size_t& pos = framed_bytes ? wire_pos_ : out_pos_;
    const char* data = buffer.data() + pos;
    std::size_t chunk = buffer.size() - pos;
    ssize_t n;
    if (socket_) {
      n = send(write_fd_, data, chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      pollfd p{write_fd_, POLLOUT, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) {
        if (p.revents & POLLERR) lose_carrier();
        break;
      }
      // A blocking descriptor we do not own takes at most what POLLOUT promises.
      if (!descriptor_is_nonblocking(write_fd_) && chunk > PIPE_BUF) chunk = PIPE_BUF;
      n = ::write(write_fd_, data, chunk);
    }
    if (n > 0) {
      pos += static_cast<std::size_t>(n);
      if (pos == buffer.size()) {
        buffer.clear();
        pos = 0;
      }
      moved_ = true;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      break;
    } else {
      lose_carrier();
    }
  }
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
  lend();
}

bool FdLine::can_accept() {
  if (!connected_ || queued() < OUTPUT_LIMIT) return true;
  flush();
  if (queued() >= OUTPUT_LIMIT) {
    // The door spins on CTS; a short wait here keeps that spin cheap.
    pollfd p{write_fd_, POLLOUT, 0};
    ::poll(&p, 1, 1);
    flush();
  }
  return queued() < OUTPUT_LIMIT || output_given_up();
}

bool FdLine::output_given_up() {
  if (given_up_) return true;
  if (queued() == 0 || !program_ending()) {
    stalled_since_ns_ = 0;
    return false;
  }
  const std::uint64_t now = monotonic_ns();
  if (stalled_since_ns_ == 0 || moved_) {
    stalled_since_ns_ = now;
    moved_ = false;
    return false;
  }
  if (now - stalled_since_ns_ < std::uint64_t{PROGRAM_END_GRACE_MS} * 1'000'000) return false;
  given_up_ = true;
  out_.clear();
  out_pos_ = 0;
  wire_.clear();
  wire_pos_ = 0;
  drop_lent();
  return true;
}

bool terminal_window(int fd, int& rows, int& columns) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool FdLine::caller_size(int& rows, int& columns) const {
  if (telnet_on_) return telnet_.window_size(rows, columns);
  if (!connected_ || !on_terminal()) return false;
  if (window_changes() != window_changes_seen_) {
    window_changes_seen_ = window_changes();
    if (!terminal_window(raw_fds_.front(), window_rows_, window_columns_)) window_rows_ = window_columns_ = 0;
  }
  rows = window_rows_;
  columns = window_columns_;
  return rows > 0;
}

void FdLine::take_terminal() {
  for (int fd : {read_fd_, write_fd_}) {
    if (raw_fds_.empty() || raw_fds_.back() != fd) {
      if (make_terminal_raw(fd)) raw_fds_.push_back(fd);
    }
  }
  if (raw_fds_.empty()) return;
  watch_window_changes();
  window_changes_seen_ = window_changes();
  if (!terminal_window(raw_fds_.front(), window_rows_, window_columns_)) window_rows_ = window_columns_ = 0;
}

void FdLine::give_back_terminal() {
  while (!raw_fds_.empty()) {
    restore_raw_terminal(raw_fds_.back());
    raw_fds_.pop_back();
  }
}

bool FdLine::flush_for(unsigned ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    flush();
    if (!connected_ || queued() == 0) return queued() == 0;
    if (output_given_up()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{write_fd_, POLLOUT, 0};
    // Short waits, so that a stalled end is seen within its grace.
    ::poll(&p, 1, static_cast<int>(left.count() < 50 ? left.count() : 50));
  }
}

void FdLine::poll() {
  quiet_since_ns_ = 0;
  reads_to_skip = 0;
  if (!connected_) return;
  flush();
  pollfd p{read_fd_, POLLIN, 0};
  // Hang-up without data behind it; data still waiting is read first and the
  // end of file found then.
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) lose_carrier();
}

void FdLine::set_dtr(bool on) {
  if (!on) {
    if (connected_) {
      flush_for(100);
      lose_carrier();
    }
    return;
  }
  if (!connected_ && !answered_) {
    answered_ = true;
    pc::set_sysop_notice(waiting_notice_);
    pc::refresh_displays();
    answer();
    pc::set_sysop_notice("");
  }
}

}  // namespace host
