// A WebSocket client written out by hand, byte by byte as RFC 6455 has it
// (the test kit's frames), for tests and benchmarks of the door's ws-listen
// line and the door server: it sends what a faulty or hostile client would
// as readily as what a browser does.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "testing/websocket_frames.h"
#include "tests/support/door_process.h"

namespace testing_support {

namespace ws {

// The frames as the test kit writes and reads them.
using namespace doortest::websocket;

class Client {
 public:
  Client() = default;
  explicit Client(int fd) : fd_(fd) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  bool connect(const std::string& address) {
    fd_ = connect_to(address);
    return fd_ >= 0;
  }
  void send(const std::string& bytes) const {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  // Sends the upgrade and reads the answer's head; the status code (0 when
  // none came). `head` is the whole head.
  int handshake(const std::string& subprotocols, std::string& head, const std::string& origin = "") {
    send(upgrade_request(subprotocols, origin));
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!fill()) break;
      head += buffer_;
      buffer_.clear();
    }
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    buffer_ = head.substr(end + 4);
    head.resize(end + 4);
    return head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
  }
  // The next frame from the door, control frames included.
  Frame next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      Frame f;
      std::size_t used = 0;
      if (parse(f, used)) {
        buffer_.erase(0, used);
        return f;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) return Frame{};
    }
  }
  // Data frames' payloads until `done` holds for what they hold together,
  // or a close frame (returned in `closed`), or the time is up.
  template <typename Done>
  std::string data_until(Done done, Frame* closed = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done(got)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      Frame f = next(left);
      if (f.opcode < 0) break;
      if (f.opcode == CLOSE) {
        if (closed) *closed = f;
        break;
      }
      if (f.opcode == TEXT || f.opcode == BINARY || f.opcode == CONTINUATION) got += f.payload;
    }
    return got;
  }
  // Whether the door has closed the connection within `timeout`.
  bool closed_by_peer(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char b[4096];
      const ssize_t n = ::read(fd_, b, sizeof b);
      if (n <= 0) return true;
    }
  }

 private:
  bool fill(int ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char b[65536];
    const ssize_t n = ::read(fd_, b, sizeof b);
    if (n <= 0) return false;
    buffer_.append(b, static_cast<std::size_t>(n));
    return true;
  }
  bool parse(Frame& f, std::size_t& used) const { return parse_frame(buffer_, f, used); }

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace ws

}  // namespace testing_support
