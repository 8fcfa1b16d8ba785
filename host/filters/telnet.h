// The telnet side of a TCP line: character-mode negotiation with the
// caller's client, commands answered or dropped (never delivered as keys),
// and 0xFF escaped both ways.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class Telnet {
 public:
  static constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
  static constexpr std::uint8_t SB = 250, SE = 240;
  static constexpr std::uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_NAWS = 31, OPT_CHARSET = 42;
  enum class Charset { none, utf8, cp437 };

  // What we offer when the caller connects: the door echoes, no go-aheads,
  // binary both ways, so a plain client sends each key as it is pressed.
  std::string opening();
  // The board that handed the line over has negotiated the opening already:
  // its options count as agreed and nothing is sent.
  void opening_agreed();
  // Splits bytes from the caller into data (appended to `data`) and the
  // answers our side owes (appended to `reply`).
  void decode(const std::uint8_t* in, std::size_t size, std::string& data, std::string& reply);
  // Bytes for the caller with 0xFF doubled.
  static void encode(const std::uint8_t* in, std::size_t size, std::string& out);
  // The caller's window as their client last reported it (window-size
  // option); false before any report.
  bool window_size(int& rows, int& columns) const {
    if (rows_ == 0) return false;
    rows = rows_;
    columns = columns_;
    return true;
  }
  // The character-set option (RFC 2066), for a client that offers it: which
  // sets this line may agree to (none by default: the option is refused),
  // and the one agreed last.
  void accept_charsets(bool utf8, bool cp437) {
    accept_utf8_ = utf8;
    accept_cp437_ = cp437;
  }
  Charset agreed_charset() const { return agreed_; }
  // The set agreed outside telnet, by the connection below (a web page's
  // terminal is UTF-8).
  void agree_charset(Charset charset) { agreed_ = charset; }

 private:
  enum class State { Data, Command, Option, Sub, SubCommand, AfterCr };
  bool wanted_here(std::uint8_t option) const {
    return option == OPT_BINARY || option == OPT_ECHO || option == OPT_SGA;
  }
  bool wanted_there(std::uint8_t option) const {
    return option == OPT_BINARY || option == OPT_SGA || option == OPT_NAWS ||
           (option == OPT_CHARSET && (accept_utf8_ || accept_cp437_));
  }
  void negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);
  void subnegotiation_byte(std::uint8_t b);
  void end_subnegotiation(std::string& reply);

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  // Option states: ours (WILL sent and not refused) and the client's.
  bool ours_[256] = {};
  bool theirs_[256] = {};
  // Our own requests still unanswered: the answer needs no reply.
  bool asked_ours_[256] = {};
  bool asked_theirs_[256] = {};
  // The subnegotiation being read (option, then its data), cut at its size.
  std::uint8_t sub_[256] = {};
  std::size_t sub_size_ = 0;
  int rows_ = 0, columns_ = 0;
  bool accept_utf8_ = false, accept_cp437_ = false;
  Charset agreed_ = Charset::none;
};

// The answer to a client's character-set request (the subnegotiation's
// bytes after its REQUEST code): ACCEPTED with the first set of the list
// this side may use, UTF-8 before code page 437, or REJECTED.
std::string answer_charset_request(const std::uint8_t* list, std::size_t size, bool utf8, bool cp437,
                                   Telnet::Charset& agreed);
// REJECTED, for a request this side cannot read whole.
std::string charset_rejection();

}  // namespace host
