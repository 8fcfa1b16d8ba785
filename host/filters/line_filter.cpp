#include "host/filters/line_filter.h"

#include <chrono>

namespace host {

const pc::Line& bottom_line(const pc::Line& line) {
  const pc::Line* at = &line;
  while (const auto* filter = dynamic_cast<const LineFilter*>(at)) at = &filter->below();
  return *at;
}

pc::Line& bottom_line(pc::Line& line) { return const_cast<pc::Line&>(bottom_line(static_cast<const pc::Line&>(line))); }

std::uint64_t steady_milliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace host
