// The client's side of a WebSocket (RFC 6455) written out byte by byte: the
// upgrade request and the frames, as the kit's web caller sends them and as
// a faulty or hostile client would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace doortest::websocket {

constexpr int CONTINUATION = 0, TEXT = 1, BINARY = 2, CLOSE = 8, PING = 9, PONG = 10;

// The handshake's key and the answer it must get (RFC 6455, 1.3).
inline const char* const KEY = "dGhlIHNhbXBsZSBub25jZQ==";
inline const char* const ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

std::string upgrade_request(const std::string& subprotocols, const std::string& origin = "");

// One client frame, masked unless told; `length` (when set) is what the
// header claims instead of the payload's own size.
std::string frame(int opcode, std::string payload, bool fin = true, bool masked = true,
                  std::optional<std::uint64_t> length = std::nullopt);

struct Frame {
  int opcode = -1;  // -1: none came
  bool fin = true;
  std::string payload;
  // A close frame's code, 0 without one.
  int close_code() const;
};

// The frame at the front of `buffer` (a server's, unmasked; a masked one is
// read past its key): false while it is not all there; `used` is its size.
bool parse_frame(const std::string& buffer, Frame& frame, std::size_t& used);

}  // namespace doortest::websocket
