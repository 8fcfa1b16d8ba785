/*
 * Builds a client's upgrade request and frames as raw bytes, and reads frames back from a receive
 * buffer. frame() writes what it is told without checking it, so a header can disagree with its
 * payload; parse_frame() takes one frame at a time, and its caller drops `used` bytes before the
 * next.
 */
#include "testing/websocket_frames.h"

namespace doortest::websocket {

std::string upgrade_request(const std::string& subprotocols, const std::string& origin) {
  std::string r = "GET /door HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: " + std::string(KEY) + "\r\nSec-WebSocket-Version: 13\r\n";
  if (!subprotocols.empty()) r += "Sec-WebSocket-Protocol: " + subprotocols + "\r\n";
  if (!origin.empty()) r += "Origin: " + origin + "\r\n";
  return r + "\r\n";
}

std::string frame(int opcode, std::string payload, bool fin, bool masked, std::optional<std::uint64_t> length) {
  std::string f(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  const std::uint64_t n = length.value_or(payload.size());
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  // Lengths up to 125 fit the second byte; 126 and 127 there announce two or eight length bytes,
  // high byte first. A masked 300 is FE 01 2C.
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
    // Masking is an XOR with the key repeated every four bytes, done on this function's own copy
    // of the payload.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
  }
  return f + payload;
}

int Frame::close_code() const {
  // The code is the payload's first two bytes, high byte first: 03 E8 is 1000.
  return opcode == CLOSE && payload.size() >= 2
             ? static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1])
             : 0;
}

bool parse_frame(const std::string& buffer, Frame& f, std::size_t& used) {
  if (buffer.size() < 2) return false;
  const auto b0 = static_cast<std::uint8_t>(buffer[0]), b1 = static_cast<std::uint8_t>(buffer[1]);
  std::size_t at = 2;
  std::uint64_t n = b1 & 0x7F;
  if (n >= 126) {
    const std::size_t bytes = n == 126 ? 2 : 8;
    if (buffer.size() < at + bytes) return false;
    n = 0;
    for (std::size_t i = 0; i < bytes; ++i) n = n << 8 | static_cast<std::uint8_t>(buffer[at + i]);
    at += bytes;
  }
  if (b1 & 0x80) at += 4;
  // The header's size is checked first so the subtraction cannot wrap. Comparing the remainder
  // with n avoids at + n, which a huge claimed length could overflow. Until the frame is complete,
  // `f` and `used` stay untouched.
  if (buffer.size() < at || buffer.size() - at < n) return false;
  f.fin = b0 & 0x80;
  f.opcode = b0 & 0x0F;
  f.payload = buffer.substr(at, n);
  used = at + n;
  return true;
}

}  // namespace doortest::websocket
