// A caller on a WebSocket, in the framing their client speaks: the bytes
// they send and get, whichever framing carries them. The door's web line
// and quellix-serve's WebSocket listener both talk to web callers through
// it. The framings, by the subprotocol a client asks for:
//
//   telnet   binary frames carrying a telnet stream
//   binary   binary frames of the caller's bytes as they are
//   plain    text frames, each byte one code point U+0000-U+00FF
//   quellix  the door's own page: binary frames of the caller's bytes,
//            text frames of the page's messages ("size COLUMNS ROWS" is
//            taken here; the others are handed on)
//
// With no subprotocol the client's first frame decides: text is plain,
// binary is telnet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/filters/telnet.h"
#include "host/lines/websocket.h"

namespace host {

enum class WebFraming { undecided, telnet, binary, plain, page };

// The subprotocol's name of a framing ("quellix" for the page's), and back.
const char* web_framing_name(WebFraming framing);
bool web_framing_named(const std::string& name, WebFraming& framing);

class WebCaller {
 public:
  // How long a client with no subprotocol may stay silent before its
  // framing is taken as telnet, the one most web terminals of boards speak.
  static constexpr std::chrono::seconds UNDECIDED_TIME{2};
  // The longest message of the page's that is read (its size, a pointer).
  static constexpr std::size_t PAGE_MESSAGE_LIMIT = 256;

  // `telnet` is the codec the telnet framing runs through (a line's own, so
  // that its filters find it).
  explicit WebCaller(Telnet& telnet) : telnet_(telnet) {}

  // Answers an upgrade request, agreeing the first subprotocol of the
  // client's list that is one of the framings; false when it is no valid
  // upgrade (wire() then holds the 400 answer).
  bool accept(const HttpRequest& request);
  // A WebSocket whose handshake and opening another process made (the door
  // server hands its caller over between two messages): open at once, in
  // `framing`, with nothing sent.
  void resume(WebFraming framing);
  // The framing from here on; telnet's opening goes out with it.
  void decide(WebFraming framing);
  WebFraming framing() const { return framing_; }

  // The caller's bytes in `raw`: what they carry for the door is appended
  // to `data`, the page's text messages other than its size, each whole, to
  // `messages`. Answers owed (telnet's, pongs) are sent while they fit in
  // `room` bytes. False once the connection is over; wire() then still
  // holds the close frame.
  bool take(const std::uint8_t* raw, std::size_t size, std::string& data, std::vector<std::string>& messages,
            std::size_t room);
  // Bytes for the caller, framed; for the page as they are (its terminal's
  // UTF-8 is made by whoever calls).
  void send(std::string_view bytes);
  // A text message of the page's own.
  void send_message(std::string_view text);
  void close(std::uint16_t code, std::string_view reason) { socket_.close(code, reason); }
  bool open() const { return socket_.open(); }
  // Between two data messages: a socket resumed here starts as this one stands.
  bool between_messages() const { return !socket_.inside_message(); }
  std::uint16_t close_code() const { return socket_.close_code(); }
  // The caller's window: the telnet client's report, or the page's size.
  bool caller_size(int& rows, int& columns) const;
  // What goes out on the socket, in order; the caller of this class takes it.
  std::string& wire() { return socket_.wire(); }

 private:
  void page_message(const std::string& text, std::vector<std::string>& messages);

  Telnet& telnet_;
  WebSocket socket_;
  WebFraming framing_ = WebFraming::undecided;
  std::string page_message_;
  bool page_message_too_long_ = false;
  std::string plain_carry_;  // an unfinished character of a text frame
  int page_rows_ = 0, page_columns_ = 0;
};

// The numbers of a page message after its word ("size 80 25" from 5); false
// when there are not exactly `count` of them.
bool page_message_numbers(const std::string& text, std::size_t from, int* numbers, int count);

}  // namespace host
