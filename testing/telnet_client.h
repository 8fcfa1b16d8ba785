// The caller's side of a telnet connection, as a plain client of today
// behaves: it agrees to what the door offers for character mode (echo,
// suppress go-ahead, binary), reports its window when asked and again on a
// resize, refuses everything else, and escapes 0xFF both ways.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doortest {

class TelnetClient {
 public:
  static constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
  static constexpr std::uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_NAWS = 31;

  TelnetClient(int rows, int columns) : rows_(rows), columns_(columns) {}
  // Splits what the door sent into data for the screen and the answers this
  // client owes (appended to `reply`).
  std::string decode(std::string_view in, std::string& reply);
  // The bytes of what the caller types.
  static std::string encode(std::string_view typed);
  // The window changed: the report to send when the door agreed to hear it.
  std::string resize(int rows, int columns);
  bool window_reported() const { return naws_on_; }

 private:
  std::string window_report() const;
  enum class State { data, command, option, sub, sub_iac };
  State state_ = State::data;
  std::uint8_t verb_ = 0;
  bool naws_on_ = false;
  bool agreed_here_[256] = {};
  bool agreed_there_[256] = {};
  int rows_, columns_;
};

}  // namespace doortest
