// Numbers as a sysop writes them: digits only, within the range.
#include "host/files/number.h"

#include <gtest/gtest.h>

namespace {

using host::NumberStatus;

TEST(SysopNumber, DigitsWithinTheRangeAndNothingElse) {
  // 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64 bits and pass as a port, so
  // overflow must be noticed during parsing. A minus sign counts as part of a number only when
  // digits follow: "-1" is out of range, "-" is not a number.
  const struct {
    const char* text;
    NumberStatus status;
    long long value;
  } cases[] = {
      {"1", NumberStatus::ok, 1},
      {"65535", NumberStatus::ok, 65535},
      {"0023", NumberStatus::ok, 23},
      {"0", NumberStatus::out_of_range, 0},
      {"65536", NumberStatus::out_of_range, 0},
      {"-1", NumberStatus::out_of_range, 0},
      {"18446744073709551617", NumberStatus::out_of_range, 0},
      {"", NumberStatus::not_a_number, 0},
      {"+5", NumberStatus::not_a_number, 0},
      {" 5", NumberStatus::not_a_number, 0},
      {"5 ", NumberStatus::not_a_number, 0},
      {"5x", NumberStatus::not_a_number, 0},
      {"0x10", NumberStatus::not_a_number, 0},
      {"-", NumberStatus::not_a_number, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The starting value is neither a valid port nor the 0 of the refused rows, so a half-parsed
    // result or a reset to zero would show.
    long long value = -7;
    std::string error;
    EXPECT_EQ(host::parse_number(c.text, 1, 65535, "the port must be", value, error), c.status);
    if (c.status == NumberStatus::ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(value, -7) << "a refused number leaves the value alone";
      EXPECT_EQ(error, "the port must be 1-65535, not '" + std::string(c.text) + "'");
    }
  }
}

}  // namespace
