// HTTP/1.1 requests and the WebSocket protocol (RFC 6455) over bytes the
// caller moves itself. Boost.Beast does the protocol on a stream in memory:
// it never touches a socket, never blocks and starts no thread, so a line
// runs it from the door's own entry points and idle waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One request's head, as far as a server of a page and a WebSocket needs it.
struct HttpRequest {
  std::string method, target;
  bool keep_alive = false;
  bool websocket_upgrade = false;
  std::string origin;                   // empty when not sent
  std::vector<std::string> protocols;   // Sec-WebSocket-Protocol, in the client's order
  std::string head;                     // the request's bytes, for the handshake
};

// Reads requests from a connection's bytes, one at a time; the head is at
// most HEAD_LIMIT bytes, and a request with a body is refused.
class HttpRequestReader {
 public:
  static constexpr std::size_t HEAD_LIMIT = 8192;
  enum class Result { NeedMore, Done, Bad };
  HttpRequestReader();
  ~HttpRequestReader();
  // Takes bytes from the front of `input` (those of this request only); Done
  // fills `request`, after which the next call starts the next request.
  Result take(std::string& input, HttpRequest& request);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class WebSocket {
 public:
  // What arrived: a piece of a data message's payload.
  struct Piece {
    bool text = false;
    std::string bytes;
    bool message_done = false;
  };
  static constexpr std::size_t MESSAGE_LIMIT = 64 * 1024;  // larger ones close with 1009

  WebSocket();
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Answers an upgrade request (101, agreeing `subprotocol` when it is not
  // empty); false when the request is no valid upgrade (the answer is then a
  // 400).
  bool accept(const HttpRequest& request, const std::string& subprotocol);
  // Open at once, with nothing sent: the handshake was made by another
  // process, which handed the socket over between two frames.
  void resume();
  // Bytes from the socket; what they complete goes to `pieces`. False once
  // the connection is over (closed by either side, or a protocol fault, for
  // which the close frame with its code is in wire()).
  bool take(const std::uint8_t* raw, std::size_t size, std::vector<Piece>& pieces);
  // One whole message.
  void send(bool text, std::string_view payload);
  // Starts the closing handshake; wire() then ends with the close frame.
  void close(std::uint16_t code, std::string_view reason);
  bool open() const;
  // A data message has begun and not yet ended.
  bool inside_message() const;
  // The code of the close frame received or sent, 0 before one.
  std::uint16_t close_code() const;
  // Bytes for the socket, in order; the caller takes them out.
  std::string& wire();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole size of the client frame that starts `data` (header, masking key
// and payload) as its header says, whether or not `size` holds all of it;
// 0 while the header itself is not all there.
std::uint64_t websocket_frame_size(const std::uint8_t* data, std::size_t size);

}  // namespace host
