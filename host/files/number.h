// Numbers as a sysop writes them in a setting (a wiring value, a DOORKIT_*
// variable): decimal digits and nothing else, checked against a range
// before anything uses them, so that 70000 is never read as a port 4464.
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class NumberStatus { ok, not_a_number, out_of_range };

// `text` as a number from `low` to `high`. On anything but ok, `error` says
// so in one line: `what`, the range and the text ("irq= takes a line number
// 0-15, not '16'"); a caller with a format of its own may name that instead
// for not_a_number. Signs other than a leading minus, blanks and a leading
// plus are not a number; a minus only ever gives out_of_range below 0.
NumberStatus parse_number(std::string_view text, long long low, long long high, std::string_view what,
                          long long& value, std::string& error);

}  // namespace host
