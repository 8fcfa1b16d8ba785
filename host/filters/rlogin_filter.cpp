#include "host/filters/rlogin_filter.h"

#include <algorithm>
#include <cstring>

namespace host {

PrefixMatch rlogin_window_message(const char* data, std::size_t size, int& rows, int& columns) {
  static constexpr char MAGIC[] = {'\xff', '\xff', 's', 's'};
  for (std::size_t i = 0; i < sizeof MAGIC; ++i) {
    if (i == size) return PrefixMatch::part;
    if (data[i] != MAGIC[i]) return PrefixMatch::none;
  }
  if (size < RLOGIN_WINDOW_MESSAGE_SIZE) return PrefixMatch::part;
  const auto word = [data](std::size_t at) {
    return static_cast<unsigned char>(data[at]) << 8 | static_cast<unsigned char>(data[at + 1]);
  };
  rows = word(4);
  columns = word(6);
  return PrefixMatch::whole;
}

void RloginFilter::take(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    held_.push_back(static_cast<char>(bytes[i]));
    for (;;) {
      int rows = 0, columns = 0;
      const PrefixMatch m = rlogin_window_message(held_.data(), held_.size(), rows, columns);
      if (m == PrefixMatch::part) break;
      if (m == PrefixMatch::whole) {
        // 0 is "not known", as in a telnet client's report.
        if (rows > 0 && columns > 0) {
          rows_ = rows;
          columns_ = columns;
        }
        held_.clear();
        break;
      }
      // Not a message after all: its first byte is the caller's, and the
      // rest may still start one.
      ready_.push_back(held_.front());
      held_.erase(0, 1);
      if (held_.empty()) break;
    }
  }
}

std::size_t RloginFilter::read(std::uint8_t* buffer, std::size_t size) {
  if (ready_pos_ == ready_.size()) {
    ready_.clear();
    ready_pos_ = 0;
    std::uint8_t raw[4096];
    const std::size_t got = below_->read(raw, std::min(size, sizeof raw));
    take(raw, got);
  }
  const std::size_t n = std::min(size, ready_.size() - ready_pos_);
  std::memcpy(buffer, ready_.data() + ready_pos_, n);
  ready_pos_ += n;
  return n;
}

bool RloginFilter::caller_size(int& rows, int& columns) const {
  if (rows_ == 0) return below_->caller_size(rows, columns);
  rows = rows_;
  columns = columns_;
  return true;
}

}  // namespace host
