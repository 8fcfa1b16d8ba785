// The rlogin side of a line a door server handed over (RFC 1282). Once the
// server has asked for it, an rlogin client sends its window size in the
// data whenever its window changes:
//
//   FF FF 's' 's'  rows  columns  x pixels  y pixels    (16 bits each, network order)
//
// The filter takes those messages out, so they never reach the door as
// keys, and reports the last size as the caller's, as a telnet client's
// window-size report is. Everything else passes as it is; bytes that may be
// the start of a message wait for the next ones (at most 11 of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/filters/line_filter.h"

namespace host {

constexpr std::size_t RLOGIN_WINDOW_MESSAGE_SIZE = 12;
enum class PrefixMatch { whole, part, none };
// Whether `data` starts with a whole window-size message (rows and columns
// set), with the start of one, or with something else.
PrefixMatch rlogin_window_message(const char* data, std::size_t size, int& rows, int& columns);

class RloginFilter : public LineFilter {
 public:
  explicit RloginFilter(std::unique_ptr<pc::Line> below) : LineFilter(std::move(below)) {}

  std::size_t read(std::uint8_t* buffer, std::size_t size) override;
  bool caller_size(int& rows, int& columns) const override;

 private:
  // Passes `bytes` on, taking out the messages they complete.
  void take(const std::uint8_t* bytes, std::size_t size);

  std::string held_;   // the start of what may be a message
  std::string ready_;  // the caller's bytes, for the door
  std::size_t ready_pos_ = 0;
  int rows_ = 0, columns_ = 0;
};

}  // namespace host
