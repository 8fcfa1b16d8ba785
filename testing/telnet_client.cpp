/*
 * Plays the caller's end of a telnet line without doing any I/O itself. decode() runs the door's
 * bytes through a state machine, returning screen data and appending the answers owed, while
 * encode() prepares typed bytes for the wire. The negotiation state and the window size stay in
 * the object, so resize() knows whether a report is due.
 */
#include "testing/telnet_client.h"

namespace doortest {

namespace {

void command(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out += static_cast<char>(TelnetClient::IAC);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

// A size field of the window report, 0xFF doubled.
void size_field(std::string& out, int value) {
  // High byte first: 80 columns go out as 00 50, and 255 as 00 FF FF.
  for (const int byte : {value >> 8 & 0xFF, value & 0xFF}) {
    out += static_cast<char>(byte);
    if (byte == 0xFF) out += static_cast<char>(0xFF);
  }
}

}  // namespace

std::string TelnetClient::window_report() const {
  std::string out;
  out += static_cast<char>(IAC);
  out += static_cast<char>(SB);
  out += static_cast<char>(OPT_NAWS);
  size_field(out, columns_);
  size_field(out, rows_);
  out += static_cast<char>(IAC);
  out += static_cast<char>(SE);
  return out;
}

std::string TelnetClient::decode(std::string_view in, std::string& reply) {
  std::string data;
  // The state outlives the call, so a command may be cut anywhere between two reads.
  for (const char c : in) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::data:
        if (b == IAC) {
          state_ = State::command;
        } else {
          data += c;
        }
        break;
      case State::command:
        if (b == IAC) {
          data += c;
          state_ = State::data;
        } else if (b == WILL || b == WONT || b == DO || b == DONT) {
          verb_ = b;
          state_ = State::option;
        } else {
          // Other verbs have no option byte, so they end here and leave nothing in the data.
          state_ = b == SB ? State::sub : State::data;
        }
        break;
      case State::option:
        state_ = State::data;
        if (verb_ == WILL && (b == OPT_ECHO || b == OPT_SGA || b == OPT_BINARY)) {
          // An option already agreed to gets no second answer, which keeps two ends from
          // confirming each other forever.
          if (!agreed_there_[b]) command(reply, DO, b);
          agreed_there_[b] = true;
        } else if (verb_ == WILL) {
          command(reply, DONT, b);
        } else if (verb_ == DO && (b == OPT_SGA || b == OPT_BINARY || b == OPT_NAWS)) {
          if (!agreed_here_[b]) command(reply, WILL, b);
          agreed_here_[b] = true;
          if (b == OPT_NAWS) {
            naws_on_ = true;
            // Each DO for the window size brings a fresh report, even when the WILL is not
            // repeated.
            reply += window_report();
          }
        } else if (verb_ == DO) {
          command(reply, WONT, b);
        } else {
          // WONT and DONT are only ever agreed to.
          (verb_ == WONT ? agreed_there_ : agreed_here_)[b] = false;
          if (b == OPT_NAWS && verb_ == DONT) naws_on_ = false;
        }
        break;
      case State::sub:
        if (b == IAC) state_ = State::sub_iac;
        break;
      case State::sub_iac:
        // Subnegotiation contents are dropped. IAC SE ends them; any other byte after IAC, a
        // doubled 0xFF included, stays inside.
        state_ = b == SE ? State::data : State::sub;
        break;
    }
  }
  return data;
}

std::string TelnetClient::encode(std::string_view typed) {
  std::string out;
  for (const char c : typed) {
    out += c;
    if (static_cast<std::uint8_t>(c) == IAC) out += c;
    // A client's Enter is CR NUL on the wire.
    if (c == '\r') out += '\0';
  }
  return out;
}

std::string TelnetClient::resize(int rows, int columns) {
  // The size is stored even when no report is due, so a later request gets the current one.
  rows_ = rows;
  columns_ = columns;
  return naws_on_ ? window_report() : std::string();
}

}  // namespace doortest
