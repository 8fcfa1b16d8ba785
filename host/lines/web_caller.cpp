/*
 * Turns the WebSocket traffic of one caller into the door's plain bytes and back, in one of four
 * framings. The framing comes from the subprotocol agreed in accept, from resume for a connection
 * already set up, or else from the first piece that arrives. take runs incoming pieces through
 * that framing, and send wraps outgoing bytes to match. Text from a page travels apart from the
 * terminal's bytes, as messages, and its window size is kept for caller_size.
 */
#include "host/lines/web_caller.h"

#include <algorithm>
#include <cctype>

#include "host/files/utf8.h"

namespace host {

namespace {

struct Subprotocol {
  const char* name;
  WebFraming framing;
};
// Read in both directions, from name to framing and back. The undecided framing has no entry, so
// no client can ask for it by name.
constexpr Subprotocol SUBPROTOCOLS[] = {{"quellix", WebFraming::page},
                                        {"telnet", WebFraming::telnet},
                                        {"binary", WebFraming::binary},
                                        {"plain", WebFraming::plain}};

}  // namespace

const char* web_framing_name(WebFraming framing) {
  for (const Subprotocol& s : SUBPROTOCOLS) {
    if (s.framing == framing) return s.name;
  }
  return "undecided";
}

bool web_framing_named(const std::string& name, WebFraming& framing) {
  for (const Subprotocol& s : SUBPROTOCOLS) {
    if (name == s.name) {
      framing = s.framing;
      return true;
    }
  }
  return false;
}

// Succeeds only for exactly count numbers separated by spaces; any other character, or a number
// too few or too many, fails. The array may be partly filled by then.
bool page_message_numbers(const std::string& text, std::size_t from, int* numbers, int count) {
  int found = 0;
  std::size_t i = from;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (found == count || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Capping at every digit keeps long input from overflowing: "999999" reaches 99999 and then
      // stops at 100000, which also fits an int.
      value = std::min(value * 10 + (text[i] - '0'), 100000L);
      ++i;
    }
    numbers[found++] = static_cast<int>(value);
  }
  return found == count;
}

bool WebCaller::accept(const HttpRequest& request) {
  std::string subprotocol;
  WebFraming framing = WebFraming::undecided;
  for (const std::string& offered : request.protocols) {
    // The first name we know wins, in the client's order. If none is known, the subprotocol stays
    // empty and the first piece of data decides.
    if (subprotocol.empty() && web_framing_named(offered, framing)) subprotocol = offered;
  }
  if (!socket_.accept(request, subprotocol)) return false;
  // Has to follow the handshake, since deciding on telnet sends its opening at once.
  if (framing != WebFraming::undecided) decide(framing);
  return true;
}

// The handshake took place elsewhere, so no opening is sent; telnet is told to count it as agreed.
void WebCaller::resume(WebFraming framing) {
  socket_.resume();
  framing_ = framing;
  if (framing == WebFraming::telnet) telnet_.opening_agreed();
}

void WebCaller::decide(WebFraming framing) {
  framing_ = framing;
  if (framing == WebFraming::telnet) socket_.send(false, telnet_.opening());
}

bool WebCaller::take(const std::uint8_t* raw, std::size_t size, std::string& data, std::vector<std::string>& messages,
                     std::size_t room) {
  std::vector<WebSocket::Piece> pieces;
  const bool open = socket_.take(raw, size, pieces);
  // What the socket wrote here are its answers, whole frames (pongs); a
  // caller who forces more of them than it reads gets no more.
  if (open && socket_.wire().size() > room) socket_.wire().clear();
  for (WebSocket::Piece& piece : pieces) {
    // A caller who agreed on no subprotocol shows by the first piece what it speaks: text means
    // plain, binary means telnet.
    if (framing_ == WebFraming::undecided) decide(piece.text ? WebFraming::plain : WebFraming::telnet);
    if (framing_ == WebFraming::page && piece.text) {
      // A message of the page's, whole; one too long for any is dropped.
      if (page_message_.size() + piece.bytes.size() > PAGE_MESSAGE_LIMIT) page_message_too_long_ = true;
      if (!page_message_too_long_) page_message_ += piece.bytes;
      if (piece.message_done) {
        if (!page_message_too_long_) page_message(page_message_, messages);
        page_message_.clear();
        page_message_too_long_ = false;
      }
      continue;
    }
    if (framing_ == WebFraming::telnet) {
      std::string reply;
      telnet_.decode(reinterpret_cast<const std::uint8_t*>(piece.bytes.data()), piece.bytes.size(), data, reply);
      // A caller who forces more answers than it reads gets no more of them.
      if (!reply.empty() && socket_.wire().size() + reply.size() <= room) socket_.send(false, reply);
      continue;
    }
    if (framing_ == WebFraming::plain && piece.text) {
      // One code point a byte; a character beyond U+00FF has no byte.
      std::string text = plain_carry_ + piece.bytes;
      plain_carry_.clear();
      std::size_t i = 0;
      while (i < text.size()) {
        const Utf8Char c = utf8_decode(reinterpret_cast<const std::uint8_t*>(text.data() + i), text.size() - i);
        if (c.status == Utf8Char::truncated) {
          // A character can be split between pieces: C3 at the end of one waits here and joins A9
          // at the start of the next to give U+00E9, the byte E9.
          plain_carry_ = text.substr(i);
          break;
        }
        // The socket checked the text: only whole characters are here.
        data += c.status == Utf8Char::ok && c.code <= 0xFF ? static_cast<char>(c.code) : '?';
        i += c.length;
      }
      continue;
    }
    // Binary pieces pass unchanged here, under the plain and page framings too.
    data += piece.bytes;
  }
  return open;
}

void WebCaller::page_message(const std::string& text, std::vector<std::string>& messages) {
  int n[2];
  // "size 80 25" sets 80 columns and 25 rows, each capped at 255. A zero leaves the old size but
  // the message is still used up; a malformed one goes on to the caller like any other text.
  if (text.rfind("size ", 0) == 0 && page_message_numbers(text, 5, n, 2)) {
    // As a telnet client's window size: columns, then rows.
    if (n[0] > 0 && n[1] > 0) {
      page_columns_ = std::min(n[0], 255);
      page_rows_ = std::min(n[1], 255);
    }
    return;
  }
  messages.push_back(text);
}

void WebCaller::send(std::string_view bytes) {
  switch (framing_) {
    case WebFraming::undecided:
      // Until the framing is known there is no way to wrap the bytes, so they are dropped.
      return;
    case WebFraming::telnet: {
      std::string encoded;
      Telnet::encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), encoded);
      socket_.send(false, encoded);
      return;
    }
    case WebFraming::plain: {
      std::string text;
      // Each byte stands for a code point up to U+00FF, at most two bytes in UTF-8, so twice the
      // size is enough.
      text.reserve(bytes.size() * 2);
      for (char b : bytes) text += utf8_encode(static_cast<std::uint8_t>(b));
      socket_.send(true, text);
      return;
    }
    case WebFraming::binary:
    case WebFraming::page:
      socket_.send(false, bytes);
      return;
  }
}

void WebCaller::send_message(std::string_view text) { socket_.send(true, text); }

bool WebCaller::caller_size(int& rows, int& columns) const {
  if (framing_ == WebFraming::telnet) return telnet_.window_size(rows, columns);
  // Rows and columns are set together and only from positive numbers, so zero rows means that no
  // size has come in.
  if (page_rows_ == 0) return false;
  rows = page_rows_;
  columns = page_columns_;
  return true;
}

}  // namespace host
