/*
 * Runs Boost.Beast's HTTP parser and WebSocket stream over memory, so that the caller moves the
 * socket's bytes itself. take() hands incoming bytes to MemoryStream, whose waiting read completes
 * and drives Beast. Payload pieces land in the caller's vector, while the handshake's answer, data
 * frames, pongs and close frames collect in the output that wire() exposes. Handlers run only
 * while State::run() polls the context, so the calls that start work also poll until nothing is
 * ready. One read is kept under way while the socket is open, and messages are written one at a
 * time. accept() or resume() has to come before any data.
 */
#include "host/lines/websocket.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <cctype>

namespace host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// The next layer Beast's websocket stream runs on: what the line hands it
// to read, and what it writes, in memory. A read with nothing to give waits
// until the line hands over more; every completion is posted, so it runs in
// the io_context's poll(), never inside the call that started it.
class MemoryStream {
 public:
  using executor_type = asio::io_context::executor_type;
  explicit MemoryStream(asio::io_context& context) : context_(context) {}
  executor_type get_executor() { return context_.get_executor(); }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return asio::async_initiate<Handler, void(error_code, std::size_t)>(
        [this](auto h, const Buffers& b) {
          // There is one slot, so only one read may wait at a time. The operation is stored even
          // when input is there already, so that both cases end in complete_read().
          pending_ = std::make_unique<ReadOp<Buffers, decltype(h)>>(b, std::move(h));
          if (!input_.empty() || ended_) complete_read();
        },
        handler, buffers);
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return asio::async_initiate<Handler, void(error_code, std::size_t)>(
        [this](auto h, const Buffers& b) {
          const std::size_t n = asio::buffer_size(b);
          const std::size_t at = output_.size();
          output_.resize(at + n);
          // The bytes are copied at once and in full, so the write can report all n, and the
          // source buffers are not needed after this.
          asio::buffer_copy(asio::buffer(output_.data() + at, n), b);
          // The executor is looked up before the handler is moved away; afterwards there would be
          // nothing left to ask.
          auto ex = asio::get_associated_executor(h, get_executor());
          asio::post(ex, beast::bind_front_handler(std::move(h), error_code{}, n));
        },
        handler, buffers);
  }

  void give(const std::uint8_t* data, std::size_t size) {
    input_.append(reinterpret_cast<const char*>(data), size);
    if (pending_) complete_read();
  }
  // The socket is done with: a waiting read ends.
  void end() {
    ended_ = true;
    if (pending_) complete_read();
  }
  std::string& output() { return output_; }

 private:
  // Hides the buffer and handler types, which differ between Beast's operations, so that one
  // pointer can hold whichever read is waiting.
  struct PendingRead {
    virtual ~PendingRead() = default;
    virtual void complete(std::string& input, bool ended, executor_type ex) = 0;
  };
  template <class Buffers, class Handler>
  struct ReadOp : PendingRead {
    ReadOp(const Buffers& b, Handler h) : buffers(b), handler(std::move(h)) {}
    void complete(std::string& input, bool ended, executor_type ex) override {
      std::size_t n = 0;
      error_code ec;
      // Waiting input goes out before the end is reported. With 10 bytes left and room for 4, the
      // reads give 4, 4 and 2, and only the next one gets eof.
      if (!input.empty()) {
        n = asio::buffer_copy(buffers, asio::buffer(input));
        input.erase(0, n);
      } else if (ended) {
        ec = asio::error::eof;
      }
      auto where = asio::get_associated_executor(handler, ex);
      asio::post(where, beast::bind_front_handler(std::move(handler), ec, n));
    }
    Buffers buffers;
    Handler handler;
  };
  void complete_read() {
    // Moving the operation out frees the slot before its handler can ask for the next read.
    auto op = std::move(pending_);
    op->complete(input_, ended_, get_executor());
  }

  asio::io_context& context_;
  std::string input_, output_;
  std::unique_ptr<PendingRead> pending_;
  bool ended_ = false;
};

// Beast closes the next layer after a close handshake or a fault; here that
// is the line's business, once it has sent what the stream wrote.
void beast_close_socket(MemoryStream& stream) { stream.end(); }
// Beast finds this overload through the type of its next layer and waits for the handler, so the
// handler must be completed although nothing is torn down.
template <class Handler>
void async_teardown(beast::role_type, MemoryStream& stream, Handler&& handler) {
  auto ex = asio::get_associated_executor(handler, stream.get_executor());
  asio::post(ex, beast::bind_front_handler(std::move(handler), error_code{}));
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// ---- requests ---------------------------------------------------------------

struct HttpRequestReader::State {
  std::unique_ptr<http::request_parser<http::empty_body>> parser;
  std::string head;
  void restart() {
    // A Beast parser reads a single message, so each request gets a new one.
    parser = std::make_unique<http::request_parser<http::empty_body>>();
    parser->header_limit(HEAD_LIMIT);
    parser->body_limit(0);
    // Without eager parsing the parser stops behind the head, and what follows stays in the input
    // for the next request or the WebSocket.
    parser->eager(false);
    head.clear();
  }
};

HttpRequestReader::HttpRequestReader() : state_(std::make_unique<State>()) { state_->restart(); }
HttpRequestReader::~HttpRequestReader() = default;

HttpRequestReader::Result HttpRequestReader::take(std::string& input, HttpRequest& request) {
  auto& p = *state_->parser;
  while (!input.empty() && !p.is_header_done()) {
    error_code ec;
    const std::size_t used = p.put(asio::buffer(input), ec);
    // The bytes are kept as they came, because WebSocket::accept() parses them again for the
    // handshake.
    state_->head.append(input, 0, used);
    input.erase(0, used);
    // With 8000 bytes in head and 300 waiting as an unfinished line, the sum of 8300 passes
    // HEAD_LIMIT and the request is refused.
    if (ec == http::error::need_more) {
      // Beast takes nothing until a whole line is there; the head's limit
      // still holds for what waits.
      if (input.size() + state_->head.size() > HEAD_LIMIT) return Result::Bad;
      return Result::NeedMore;
    }
    if (ec) return Result::Bad;
  }
  if (!p.is_header_done()) return Result::NeedMore;
  const auto& r = p.get();
  // A body would have to be read past; nobody sends one to a page.
  if (r.has_content_length() || r.chunked()) {
    const auto length = r.find(http::field::content_length);
    // Only the exact text "0" passes as a length; a chunked request is refused whatever it
    // carries.
    if (r.chunked() || length == r.end() || length->value() != "0") return Result::Bad;
  }
  request = HttpRequest{};
  request.method = std::string(r.method_string());
  request.target = std::string(r.target());
  request.keep_alive = r.keep_alive();
  request.websocket_upgrade = websocket::is_upgrade(r);
  if (auto o = r.find(http::field::origin); o != r.end()) request.origin = std::string(o->value());
  // The header may be sent more than once. Beast keeps fields of one name side by side, so the
  // walk can stop at the first other name.
  for (auto it = r.find(http::field::sec_websocket_protocol); it != r.end() && it->name() == http::field::sec_websocket_protocol;
       ++it) {
    std::string_view list(it->value().data(), it->value().size());
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string token = trim(list.substr(0, comma));
      // Empty entries are dropped: "telnet, ,binary" gives "telnet" and "binary".
      if (!token.empty()) request.protocols.push_back(token);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  request.head = std::move(state_->head);
  // Also clears head, whose content is unspecified after the move above.
  state_->restart();
  return Result::Done;
}

// ---- WebSocket --------------------------------------------------------------

struct WebSocket::State {
  asio::io_context context{1};
  websocket::stream<MemoryStream> ws{context};
  bool open = false, reading = false, writing = false, closing = false;
  std::uint16_t close_code = 0;
  // Set only while take() runs; when it is null, a piece has nowhere to go and is dropped.
  std::vector<Piece>* pieces = nullptr;
  char buffer[4096];
  // Whole messages waiting for the one before them to be written.
  struct Outgoing {
    bool text;
    std::string payload;
  };
  std::vector<Outgoing> queue;
  std::size_t queue_at = 0;
  // The payload being written. asio::buffer does not own its bytes, so they must stay here until
  // the write's handler has run.
  std::string sending;

  void run() {
    // A context whose poll ran out of work counts as stopped and would run no further handler
    // without this.
    context.restart();
    context.poll();
  }
  void read_more() {
    if (!open || reading) return;
    reading = true;
    ws.async_read_some(asio::buffer(buffer), [this](error_code ec, std::size_t n) {
      reading = false;
      if (ec) {
        ended(ec);
        return;
      }
      // A message of 10000 bytes comes as several pieces of at most 4096, the last one marked
      // done. An empty message still gives a piece, so that its end is not lost.
      if (pieces && (n > 0 || ws.is_message_done())) {
        pieces->push_back({ws.got_text(), std::string(buffer, n), ws.is_message_done()});
      }
      read_more();
    });
  }
  void write_more() {
    // Beast allows one message write at a time, and no data may follow a close frame.
    if (!open || writing || closing || queue_at == queue.size()) return;
    writing = true;
    ws.binary(!queue[queue_at].text);
    sending = std::move(queue[queue_at].payload);
    // The index moves on instead of erasing from the front; the vector is emptied once its last
    // entry is taken.
    if (++queue_at == queue.size()) {
      queue.clear();
      queue_at = 0;
    }
    ws.async_write(asio::buffer(sending), [this](error_code ec, std::size_t) {
      writing = false;
      if (ec) {
        ended(ec);
        return;
      }
      write_more();
    });
  }
  // A code set by close() stays. Otherwise the peer's code counts, and failing that the one in the
  // close frame Beast wrote itself.
  void ended(error_code) {
    open = false;
    if (close_code == 0) close_code = ws.reason().code;
    if (close_code == 0) close_code = sent_close_code();
  }
  // The code of the close frame Beast wrote last for a fault of the peer's:
  // a server's frames are unmasked, so it ends the output as 0x88, length,
  // code, reason.
  std::uint16_t sent_close_code() {
    const std::string& out = ws.next_layer().output();
    // A control frame has a header of 2 bytes and at most 125 of payload, so looking back 127
    // bytes is enough.
    const std::size_t from = out.size() > 127 ? out.size() - 127 : 0;
    for (std::size_t at = from; at + 4 <= out.size(); ++at) {
      const auto length = static_cast<std::uint8_t>(out[at + 1]);
      // The length must reach exactly to the end of the output, which rules out most stray 0x88
      // bytes in a payload. For 88 02 03 F1 the code is 3 * 256 + 241 = 1009.
      if (static_cast<std::uint8_t>(out[at]) == 0x88 && length >= 2 && at + 2 + length == out.size())
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(out[at + 2]) << 8 | static_cast<std::uint8_t>(out[at + 3]));
    }
    return 0;
  }
};

WebSocket::WebSocket() : state_(std::make_unique<State>()) {
  auto& ws = state_->ws;
  ws.read_message_max(MESSAGE_LIMIT);
  // Each message goes out as one frame, whatever its size.
  ws.auto_fragment(false);
  // The line keeps its own time: no timers here, no pings of Beast's own.
  ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
}

WebSocket::~WebSocket() = default;

bool WebSocket::accept(const HttpRequest& request, const std::string& subprotocol) {
  auto& s = *state_;
  http::request_parser<http::empty_body> parser;
  error_code ec;
  parser.put(asio::buffer(request.head), ec);
  if (ec || !parser.is_header_done()) return false;
  s.ws.set_option(websocket::stream_base::decorator([subprotocol](websocket::response_type& response) {
    response.set(http::field::server, "quellix");
    if (!subprotocol.empty()) response.set(http::field::sec_websocket_protocol, subprotocol);
  }));
  bool accepted = false;
  // The handler writes to a local by reference. That holds because writes to memory complete
  // inside the run() below, so the handshake is over before this function returns.
  s.ws.async_accept(parser.get(), [&](error_code e) { accepted = !e; });
  s.run();
  s.open = accepted;
  if (accepted) {
    // Starts the chain of reads; take() only feeds it, and each read that succeeds starts the
    // next.
    s.read_more();
    s.run();
  }
  return accepted;
}

void WebSocket::resume() {
  // Any valid upgrade opens the stream the same way; its answer is not sent.
  HttpRequest request;
  request.head =
      "GET / HTTP/1.1\r\nHost: door\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  accept(request, "");
  // The client is past its handshake and would read a second 101 answer as frame bytes.
  wire().clear();
}

bool WebSocket::take(const std::uint8_t* raw, std::size_t size, std::vector<Piece>& pieces) {
  auto& s = *state_;
  if (!s.open) return false;
  s.pieces = &pieces;
  s.ws.next_layer().give(raw, size);
  s.run();
  // No handler that runs in a later call may write to this caller's vector.
  s.pieces = nullptr;
  return s.open;
}

void WebSocket::send(bool text, std::string_view payload) {
  auto& s = *state_;
  // Once close() has begun, further messages are dropped without notice.
  if (!s.open || s.closing) return;
  s.queue.push_back({text, std::string(payload)});
  s.write_more();
  s.run();
}

void WebSocket::close(std::uint16_t code, std::string_view reason) {
  auto& s = *state_;
  if (!s.open || s.closing) return;
  s.run();  // what was sent before goes first
  // Set only after the run above, since write_more() sends nothing once this is true.
  s.closing = true;
  s.close_code = code;
  // The handler runs when the closing handshake ends, so open() stays true until the peer's close
  // frame comes in through take().
  s.ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), beast::string_view(reason.data(), reason.size())), [&s](error_code) { s.open = false; });
  s.run();
}

bool WebSocket::open() const { return state_->open; }
bool WebSocket::inside_message() const { return state_->open && !state_->ws.is_message_done(); }
std::uint16_t WebSocket::close_code() const { return state_->close_code; }
// This is the stream's own buffer. It grows until the caller takes the bytes out.
std::string& WebSocket::wire() { return state_->ws.next_layer().output(); }

// The payload is capped at 2^62 so that adding the header cannot overflow: a claimed length of
// 2^64 - 1 plus 14 would wrap round to 13.
std::uint64_t websocket_frame_size(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t length = data[1] & 0x7F;
  const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
  const std::size_t mask = (data[1] & 0x80) ? 4 : 0;
  // The masking key counts in the total, but its four bytes need not have arrived.
  if (size < 2 + extended) return 0;
  // A second byte of 0xFE means masked with a 2-byte length. If 01 00 follows, the payload is 256
  // and the frame 2 + 2 + 4 + 256 = 264 bytes.
  std::uint64_t payload = length;
  if (extended) {
    payload = 0;
    for (std::size_t i = 0; i < extended; ++i) payload = payload << 8 | data[2 + i];
  }
  // A claim past any size a message may have is as good as endless.
  return 2 + extended + mask + std::min<std::uint64_t>(payload, std::uint64_t{1} << 62);
}

}  // namespace host
