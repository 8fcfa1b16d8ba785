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
      if (field.size() == FIELD_LIMIT) return refuse("a handshake field is over 512 bytes");
      field.push_back(c);
    } else if (++field_ == 3) {
      if (i + 1 < size) return refuse("bytes follow the handshake before it was answered");
      state_ = State::Done;
    }
  }
  return state_;
}

Match window_message(const char* data, std::size_t size, int& rows, int& columns) {
  static constexpr char MAGIC[] = {'\xff', '\xff', 's', 's'};
  for (std::size_t i = 0; i < sizeof MAGIC; ++i) {
    if (i == size) return Match::Part;
    if (data[i] != MAGIC[i]) return Match::Not;
  }
  if (size < WINDOW_MESSAGE_SIZE) return Match::Part;
  const auto word = [data](std::size_t at) {
    return static_cast<unsigned char>(data[at]) << 8 | static_cast<unsigned char>(data[at + 1]);
  };
  rows = word(4);
  columns = word(6);
  return Match::Whole;
}

}  // namespace serve
