/*
 * Splits the handshake into its three fields one byte at a time, keeping its place in field_
 * between calls, and takes nothing more once it is Done or Refused.
 */
#include "tools/serve/rlogin.h"

namespace serve {

RloginHandshake::State RloginHandshake::refuse(const char* why) {
  why_ = why;
  return state_ = State::Refused;
}

RloginHandshake::State RloginHandshake::feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && state_ == State::Reading; ++i) {
    const char c = data[i];
    if (field_ < 0) {
      if (c != '\0') return refuse("the handshake does not start with NUL");
      field_ = 0;
      continue;
    }
    std::string& field = field_ == 0 ? fields_.client_user : field_ == 1 ? fields_.server_user : fields_.terminal;
    if (c != '\0') {
      // The size is checked before the byte is added, so 512 bytes pass and the 513th is refused.
      if (field.size() == FIELD_LIMIT) return refuse("a handshake field is over 512 bytes");
      field.push_back(c);
    } else if (++field_ == 3) {
      if (i + 1 < size) return refuse("bytes follow the handshake before it was answered");
      state_ = State::Done;
    }
  }
  return state_;
}

}  // namespace serve
