/*
 * Reads one JSON value by recursive descent, and converts strings between UTF-8 and code page 437.
 * parse() clears the target and hands it to a Parser, whose methods fill it in place while one
 * shared offset, at_, moves through the input. The first byte of a value picks the method, and
 * objects and arrays call back into parse_value one level deeper. A failure unwinds as false
 * through the callers, and document() joins the recorded reason and the offset into why.
 */
#include "nodes/json.h"

#include <charconv>

#include "host/files/cp437.h"
#include "host/files/utf8.h"
#include "host/filters/recording_filter.h"

namespace nodes::json {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view input) : in_(input) {}

  bool document(Value& value, std::string& why) {
    if (in_.size() > MOST_INPUT_BYTES) return fail("larger than 1 MiB", why);
    if (!parse_value(value, 0)) return fail(error_, why);
    skip_space();
    if (at_ != in_.size()) return fail("more after the value", why);
    return true;
  }

 private:
  bool fail(const std::string& what, std::string& why) {
    why = what + " at byte " + std::to_string(at_);
    return false;
  }
  bool error(const char* what) {
    // The innermost reason is recorded first and stays: a member name that ends early keeps "cut
    // short", though parse_object then reports "a member needs a name".
    if (error_.empty()) error_ = what;
    return false;
  }
  void skip_space() {
    while (at_ < in_.size() && (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\n' || in_[at_] == '\r')) ++at_;
  }
  bool literal(std::string_view word) {
    // Just the prefix is compared. In truex the x is left for the caller, which finds neither a
    // comma, a closing bracket nor the end there and refuses it.
    if (in_.substr(at_, word.size()) != word) return error("unknown word");
    at_ += word.size();
    return true;
  }

  bool parse_value(Value& v, int depth) {
    // The outermost value has depth 0, so a value at depth 16 still passes and one at 17 is
    // refused. This bounds the recursion, and with it the stack, whatever the input.
    if (depth > MOST_DEPTH) return error("nested too deep");
    skip_space();
    if (at_ >= in_.size()) return error("cut short");
    switch (in_[at_]) {
      case '{':
        v.kind = Value::Kind::object;
        return parse_object(v, depth);
      case '[':
        v.kind = Value::Kind::array;
        return parse_array(v, depth);
      case '"':
        v.kind = Value::Kind::string;
        return parse_string(v.text);
      case 't':
        v.kind = Value::Kind::boolean;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.kind = Value::Kind::boolean;
        return literal("false");
      case 'n':
        // A fresh Value already has kind null, so nothing is set here; the false case relies on
        // the default of boolean in the same way.
        return literal("null");
      default:
        v.kind = Value::Kind::number;
        return parse_number(v);
    }
  }

  bool parse_object(Value& v, int depth) {
    ++at_;
    skip_space();
    if (at_ < in_.size() && in_[at_] == '}') return ++at_, true;
    for (;;) {
      skip_space();
      std::string name;
      if (at_ >= in_.size() || in_[at_] != '"' || !parse_string(name)) return error("a member needs a name");
      skip_space();
      if (at_ >= in_.size() || in_[at_++] != ':') return error("':' missing");
      // The member is added first and its value parsed in place. The reference stays good because
      // the recursion grows the child's vectors, not this one. A repeated name becomes a second
      // member, and member() returns the first.
      v.members.push_back({std::move(name), Value{}});
      if (!parse_value(v.members.back().value, depth + 1)) return false;
      skip_space();
      if (at_ >= in_.size()) return error("cut short");
      if (in_[at_] == '}') return ++at_, true;
      // After a comma the loop demands another name, so {"a":1,} is refused.
      if (in_[at_++] != ',') return error("',' or '}' missing");
    }
  }

  bool parse_array(Value& v, int depth) {
    ++at_;
    skip_space();
    if (at_ < in_.size() && in_[at_] == ']') return ++at_, true;
    for (;;) {
      v.items.emplace_back();
      if (!parse_value(v.items.back(), depth + 1)) return false;
      skip_space();
      if (at_ >= in_.size()) return error("cut short");
      if (in_[at_] == ']') return ++at_, true;
      if (in_[at_++] != ',') return error("',' or ']' missing");
    }
  }

  bool hex4(unsigned& code) {
    if (at_ + 4 > in_.size()) return error("cut short");
    const auto r = std::from_chars(in_.data() + at_, in_.data() + at_ + 4, code, 16);
    // from_chars stops at the first character that is no hex digit: 12G4 ends after two, so the
    // pointer check refuses it.
    if (r.ptr != in_.data() + at_ + 4) return error("bad \\u escape");
    at_ += 4;
    return true;
  }

  bool parse_string(std::string& out) {
    ++at_;
    for (;;) {
      if (at_ >= in_.size()) return error("cut short");
      const auto c = static_cast<unsigned char>(in_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return error("control byte in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= in_.size()) return error("cut short");
      const char e = in_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (in_.substr(at_, 2) != "\\u") return error("lone surrogate");
            at_ += 2;
            if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return error("lone surrogate");
            // Joins a surrogate pair into one code point. For D83D DE00 that is 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return error("lone surrogate");
          }
          out += host::utf8_encode(code);
          break;
        }
        default:
          return error("bad escape");
      }
    }
  }

  bool parse_number(Value& v) {
    const std::size_t from = at_;
    if (at_ < in_.size() && in_[at_] == '-') ++at_;
    auto digits = [&] {
      const std::size_t start = at_;
      while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9') ++at_;
      return at_ > start;
    };
    if (!digits()) return error("not a value");
    bool integral = true;
    if (at_ < in_.size() && in_[at_] == '.') {
      ++at_;
      integral = false;
      if (!digits()) return error("bad number");
    }
    if (at_ < in_.size() && (in_[at_] == 'e' || in_[at_] == 'E')) {
      ++at_;
      integral = false;
      if (at_ < in_.size() && (in_[at_] == '+' || in_[at_] == '-')) ++at_;
      if (!digits()) return error("bad number");
    }
    if (integral) {
      // Out of range, from_chars leaves integer at 0 and sets ec, so 9223372036854775808 is a
      // valid number with is_integer false. So is 1.5, which never gets here. Callers must test
      // is_integer before they use integer.
      const auto r = std::from_chars(in_.data() + from, in_.data() + at_, v.integer);
      v.is_integer = r.ec == std::errc() && r.ptr == in_.data() + at_;
    }
    return true;
  }

  std::string_view in_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

const Value* Value::member(std::string_view name) const {
  for (const Member& m : members) {
    if (m.name == name) return &m.value;
  }
  return nullptr;
}

bool parse(std::string_view input, Value& value, std::string& why) {
  value = Value{};
  return Parser(input).document(value, why);
}

std::string quote(std::string_view cp437) {
  std::string utf8;
  for (const char c : cp437) {
    // Bytes below 0x80 go through unchanged, control bytes included; json_string gets the whole
    // text as UTF-8 and does the quoting.
    if (static_cast<unsigned char>(c) < 0x80) {
      utf8 += c;
    } else {
      utf8 += host::cp437_to_utf8(static_cast<std::uint8_t>(c));
    }
  }
  return host::json_string(utf8);
}

std::string to_cp437(std::string_view utf8) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t at = 0; at < utf8.size();) {
    const host::Utf8Char c = host::utf8_decode(bytes + at, utf8.size() - at);
    // Malformed UTF-8 and characters without a code page 437 byte both end as -1 and so as '?'.
    // The loop relies on the decoder reporting a length of at least 1 for malformed input too, or
    // it would not move on.
    const int byte = c.status != host::Utf8Char::ok ? -1 : c.code < 0x80 ? static_cast<int>(c.code) : host::unicode_to_cp437(c.code);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    at += c.length;
  }
  return out;
}

}  // namespace nodes::json
