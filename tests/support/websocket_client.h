// A WebSocket client written out by hand, byte by byte as RFC 6455 has it,
// for tests and benchmarks of the door's ws-listen line: it sends what a
// faulty or hostile client would as readily as what a browser does.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/door_process.h"

namespace testing_support {

namespace ws {

constexpr int CONTINUATION = 0, TEXT = 1, BINARY = 2, CLOSE = 8, PING = 9, PONG = 10;

// The handshake's key and the answer it must get (RFC 6455, 1.3).
inline const char* const KEY = "dGhlIHNhbXBsZSBub25jZQ==";
inline const char* const ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

inline std::string upgrade_request(const std::string& subprotocols, const std::string& origin = "") {
  std::string r = "GET /door HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: " + std::string(KEY) + "\r\nSec-WebSocket-Version: 13\r\n";
  if (!subprotocols.empty()) r += "Sec-WebSocket-Protocol: " + subprotocols + "\r\n";
  if (!origin.empty()) r += "Origin: " + origin + "\r\n";
  return r + "\r\n";
}

// One client frame; `length` (when set) is what the header claims instead of
// the payload's own size.
inline std::string frame(int opcode, std::string payload, bool fin = true, bool masked = true,
                         std::optional<std::uint64_t> length = std::nullopt) {
  std::string f(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  const std::uint64_t n = length.value_or(payload.size());
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  if (n < 126) {
    f += static_cast<char>(mask_bit | static_cast<char>(n));
  } else if (n < 65536) {
    f += static_cast<char>(mask_bit | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(mask_bit | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  if (masked) {
    const char key[4] = {0x37, static_cast<char>(0xFA), 0x21, 0x3D};
    f.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
  }
  return f + payload;
}

struct Frame {
  int opcode = -1;  // -1: none came
  bool fin = true;
  std::string payload;
  // A close frame's code, 0 without one.
  int close_code() const {
    return opcode == CLOSE && payload.size() >= 2
               ? static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1])
               : 0;
  }
};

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
  bool parse(Frame& f, std::size_t& used) const {
    if (buffer_.size() < 2) return false;
    const auto b0 = static_cast<std::uint8_t>(buffer_[0]), b1 = static_cast<std::uint8_t>(buffer_[1]);
    std::size_t at = 2;
    std::uint64_t n = b1 & 0x7F;
    if (n >= 126) {
      const std::size_t bytes = n == 126 ? 2 : 8;
      if (buffer_.size() < at + bytes) return false;
      n = 0;
      for (std::size_t i = 0; i < bytes; ++i) n = n << 8 | static_cast<std::uint8_t>(buffer_[at + i]);
      at += bytes;
    }
    if (b1 & 0x80) at += 4;  // a server never masks; read past it if one did
    if (buffer_.size() < at + n) return false;
    f.fin = b0 & 0x80;
    f.opcode = b0 & 0x0F;
    f.payload = buffer_.substr(at, n);
    used = at + n;
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace ws

}  // namespace testing_support
