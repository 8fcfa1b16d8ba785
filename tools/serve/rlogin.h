// The rlogin handshake (RFC 1282) as a caller's client sends it,
//
//   NUL  client-user NUL  server-user NUL  terminal/speed NUL
//
// read from bytes that may come in any pieces, and the window-size message
// the client sends once asked for it (host/filters/rlogin_filter.h). Every byte is the caller's: a field is
// at most 512 bytes, and nothing may follow the last NUL before the server
// has answered.
#pragma once

#include <cstddef>
#include <string>

namespace serve {

struct RloginFields {
  std::string client_user, server_user, terminal;
};

class RloginHandshake {
 public:
  static constexpr std::size_t FIELD_LIMIT = 512;
  enum class State { Reading, Done, Refused };

  State feed(const char* data, std::size_t size);
  State state() const { return state_; }
  const RloginFields& fields() const { return fields_; }
  // Why the handshake was refused, for the log.
  const std::string& why() const { return why_; }

 private:
  State refuse(const char* why);
  State state_ = State::Reading;
  int field_ = -1;  // -1: the opening NUL is still to come
  RloginFields fields_;
  std::string why_;
};

// The server's request for the client's window-size message (the rlogin
// filter's), sent as urgent data.
constexpr char WINDOW_REQUEST = '\x80';

}  // namespace serve
