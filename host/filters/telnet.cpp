#include "host/filters/telnet.h"

namespace host {

namespace {
void command(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(Telnet::IAC));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}
}  // namespace

namespace {
constexpr std::uint8_t OPENING_OURS[] = {Telnet::OPT_ECHO, Telnet::OPT_SGA, Telnet::OPT_BINARY};
constexpr std::uint8_t OPENING_THEIRS[] = {Telnet::OPT_SGA, Telnet::OPT_BINARY};
}  // namespace

std::string Telnet::opening() {
  std::string out;
  for (std::uint8_t option : OPENING_OURS) {
    asked_ours_[option] = true;
    command(out, WILL, option);
  }
  // The window size is asked for too, but a handed-over line's agreement
  // does not claim it: a client that offers it later is answered.
  for (std::uint8_t option : {OPT_SGA, OPT_BINARY, OPT_NAWS}) {
    asked_theirs_[option] = true;
    command(out, DO, option);
  }
  return out;
}

void Telnet::opening_agreed() {
  for (std::uint8_t option : OPENING_OURS) ours_[option] = true;
  for (std::uint8_t option : OPENING_THEIRS) theirs_[option] = true;
}

// Answers only a change of state, so two sides that agree stop talking.
void Telnet::negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply) {
  bool* asked = (verb == DO || verb == DONT) ? asked_ours_ : asked_theirs_;
  if (asked[option]) {
    asked[option] = false;
    ((verb == DO || verb == DONT) ? ours_ : theirs_)[option] = (verb == DO || verb == WILL);
    return;
  }
  switch (verb) {
    case DO:
      if (!ours_[option]) {
        ours_[option] = wanted_here(option);
        command(reply, ours_[option] ? WILL : WONT, option);
      }
      break;
    case DONT:
      if (ours_[option]) {
        ours_[option] = false;
        command(reply, WONT, option);
      }
      break;
    case WILL:
      if (!theirs_[option]) {
        theirs_[option] = wanted_there(option);
        command(reply, theirs_[option] ? DO : DONT, option);
      }
      break;
    case WONT:
      if (theirs_[option]) {
        theirs_[option] = false;
        command(reply, DONT, option);
      }
      break;
  }
}

void Telnet::decode(const std::uint8_t* in, std::size_t size, std::string& data, std::string& reply) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = in[i];
    switch (state_) {
      case State::AfterCr:
        state_ = State::Data;
        // A client's Enter is CR NUL, or CR LF outside binary mode: one key.
        if (b == 0 || (b == '\n' && !theirs_[OPT_BINARY])) break;
        [[fallthrough]];
      case State::Data:
        if (b == IAC) {
          state_ = State::Command;
        } else {
          data.push_back(static_cast<char>(b));
          if (b == '\r') state_ = State::AfterCr;
        }
        break;
      case State::Command:
        if (b == IAC) {
          data.push_back(static_cast<char>(b));
          state_ = State::Data;
        } else if (b >= WILL) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == SB) {
          sub_size_ = 0;
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, AYT, break, go-ahead...: nothing for the door
        }
        break;
      case State::Option:
        negotiate(verb_, b, reply);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == IAC) {
          state_ = State::SubCommand;
        } else {
          subnegotiation_byte(b);
        }
        break;
      case State::SubCommand:
        if (b == SE) {
          end_subnegotiation(reply);
          state_ = State::Data;
        } else {
          if (b == IAC) subnegotiation_byte(b);  // a doubled 255 is a data byte
          state_ = State::Sub;
        }
        break;
    }
  }
}

void Telnet::subnegotiation_byte(std::uint8_t b) {
  if (sub_size_ < sizeof sub_) sub_[sub_size_] = b;
  ++sub_size_;
}

void Telnet::end_subnegotiation(std::string& reply) {
  constexpr std::uint8_t REQUEST = 1;
  if (sub_size_ >= 2 && sub_[0] == OPT_CHARSET && sub_[1] == REQUEST && theirs_[OPT_CHARSET]) {
    // A list longer than we keep was cut: it is answered, as one we cannot use.
    reply += sub_size_ <= sizeof sub_
                 ? answer_charset_request(sub_ + 2, sub_size_ - 2, accept_utf8_, accept_cp437_, agreed_)
                 : charset_rejection();
    return;
  }
  // Window size: width and height as 16-bit numbers; 0 means "unknown".
  if (sub_size_ != 5 || sub_[0] != OPT_NAWS) return;
  const int columns = sub_[1] << 8 | sub_[2];
  const int rows = sub_[3] << 8 | sub_[4];
  if (columns == 0 || rows == 0) return;
  columns_ = columns;
  rows_ = rows;
}

void Telnet::encode(const std::uint8_t* in, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(static_cast<char>(in[i]));
    if (in[i] == IAC) out.push_back(static_cast<char>(IAC));
  }
}

}  // namespace host
