#include "host/files/number.h"

#include <charconv>
#include <system_error>

namespace host {

NumberStatus parse_number(std::string_view text, long long low, long long high, std::string_view what,
                          long long& value, std::string& error) {
  long long parsed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, parsed);
  NumberStatus status = NumberStatus::ok;
  if (text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) || stop != end) {
    status = NumberStatus::not_a_number;
  } else if (ec == std::errc::result_out_of_range || parsed < low || parsed > high) {
    status = NumberStatus::out_of_range;
  }
  if (status != NumberStatus::ok) {
    error = std::string(what) + " " + std::to_string(low) + "-" + std::to_string(high) + ", not '" +
            std::string(text) + "'";
    return status;
  }
  value = parsed;
  return status;
}

}  // namespace host
