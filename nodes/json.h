// Just enough JSON for the score tables' export and import: a parser with
// limits on size and depth, and strings written as JSON from code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodes::json {

constexpr std::size_t MOST_INPUT_BYTES = 1 << 20;
constexpr int MOST_DEPTH = 16;

struct Member;

struct Value {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  bool is_integer = false;  // a number without fraction or exponent, in range
  std::string text;         // a string's UTF-8
  std::vector<Value> items;
  std::vector<Member> members;

  // The member `name` of an object, or null.
  const Value* member(std::string_view name) const;
};

struct Member {
  std::string name;
  Value value;
};

// False with `why` (and the byte offset) for anything that is not one
// whole JSON value within the limits.
bool parse(std::string_view input, Value& value, std::string& why);

// `text` (code page 437) as a quoted JSON string.
std::string quote(std::string_view cp437);
// A string's UTF-8 as code page 437, '?' for what it cannot show.
std::string to_cp437(std::string_view utf8);

}  // namespace nodes::json
