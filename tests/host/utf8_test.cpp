/*
 * Runs host::utf8_decode over a table of byte strings and host::utf8_encode over the code points
 * where the encoded length changes. The table covers good, malformed and cut sequences, and each
 * row names the status and the number of bytes the decoder must report. The encoder test then
 * feeds its output back into the decoder for the whole code space, so that test leans on the
 * decoder being right.
 */
#include "host/files/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::Utf8Char;

// The expected length is the whole sequence when ok, otherwise the bytes that could still have
// begun a character. E2 95 41 gives 2, because 41 breaks it; ED A0 80 gives 1, because A0 may not
// follow ED.
struct Case {
  const char* what;
  std::string bytes;
  Utf8Char::Status status;
  char32_t code;  // when ok
  std::size_t length;
};

// E2 95 90 carries the bits 2, 15 and 10 (hex), which make 0x2550. The NUL row builds its string
// by count, since a literal would end at the zero, and "A" stands in a literal of its own so that
// the hex escape before it does not swallow it.
const Case CASES[] = {
    {"ASCII", "A", Utf8Char::ok, 0x41, 1},
    {"NUL", std::string(1, '\0'), Utf8Char::ok, 0, 1},
    {"two bytes", "\xC3\xA9", Utf8Char::ok, 0xE9, 2},
    {"largest of two", "\xDF\xBF", Utf8Char::ok, 0x7FF, 2},
    {"smallest of three", "\xE0\xA0\x80", Utf8Char::ok, 0x800, 3},
    {"box drawing", "\xE2\x95\x90", Utf8Char::ok, 0x2550, 3},
    {"last before the surrogates", "\xED\x9F\xBF", Utf8Char::ok, 0xD7FF, 3},
    {"U+FFFF", "\xEF\xBF\xBF", Utf8Char::ok, 0xFFFF, 3},
    {"smallest of four", "\xF0\x90\x80\x80", Utf8Char::ok, 0x10000, 4},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", Utf8Char::ok, 0x10FFFF, 4},
    {"only the first character", "\xC3\xA9" "A", Utf8Char::ok, 0xE9, 2},

    {"overlong two bytes (C0)", "\xC0\xAF", Utf8Char::invalid, 0, 1},
    {"overlong two bytes (C1)", "\xC1\xBF", Utf8Char::invalid, 0, 1},
    {"overlong three bytes", "\xE0\x9F\xBF", Utf8Char::invalid, 0, 1},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", Utf8Char::invalid, 0, 1},
    {"first surrogate", "\xED\xA0\x80", Utf8Char::invalid, 0, 1},
    {"last surrogate", "\xED\xBF\xBF", Utf8Char::invalid, 0, 1},
    {"past U+10FFFF", "\xF4\x90\x80\x80", Utf8Char::invalid, 0, 1},
    {"lead F5", "\xF5\x80\x80\x80", Utf8Char::invalid, 0, 1},
    {"byte FF", "\xFF", Utf8Char::invalid, 0, 1},
    {"stray continuation", "\x80", Utf8Char::invalid, 0, 1},
    {"stray continuation BF", "\xBF" "A", Utf8Char::invalid, 0, 1},
    {"broken after two bytes", "\xE2\x95" "A", Utf8Char::invalid, 0, 2},
    {"broken by a new lead", "\xF0\x9F\x98\xC3\xA9", Utf8Char::invalid, 0, 3},

    {"truncated two", "\xC3", Utf8Char::truncated, 0, 1},
    {"truncated three", "\xE2\x95", Utf8Char::truncated, 0, 2},
    {"truncated four", "\xF0\x9F\x98", Utf8Char::truncated, 0, 3},
    {"a bad start is invalid even when cut", "\xE0\x80", Utf8Char::invalid, 0, 1},
};

}  // namespace

TEST(Utf8, DecodesOneCharacter) {
  for (const Case& c : CASES) {
    const Utf8Char got = host::utf8_decode(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.length, c.length) << c.what;
    // The code means something only for a whole character; the other rows just hold 0 there.
    if (c.status == Utf8Char::ok) {
      EXPECT_EQ(static_cast<unsigned>(got.code), static_cast<unsigned>(c.code)) << c.what;
    }
  }
}

TEST(Utf8, EncodesEveryScalarValueInItsShortestForm) {
  EXPECT_EQ(host::utf8_encode(0x7F), "\x7F");
  EXPECT_EQ(host::utf8_encode(0x80), "\xC2\x80");
  EXPECT_EQ(host::utf8_encode(0x7FF), "\xDF\xBF");
  EXPECT_EQ(host::utf8_encode(0x800), "\xE0\xA0\x80");
  EXPECT_EQ(host::utf8_encode(0xFFFF), "\xEF\xBF\xBF");
  EXPECT_EQ(host::utf8_encode(0x10000), "\xF0\x90\x80\x80");
  EXPECT_EQ(host::utf8_encode(0x10FFFF), "\xF4\x8F\xBF\xBF");
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values, and the table above has the decoder refuse them, so they
    // could not make the round trip.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string bytes = host::utf8_encode(c);
    const Utf8Char back = host::utf8_decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Comparing the length with all the bytes written catches an encoder that adds extra ones. The
    // assertion ends the test at the first bad value instead of reporting up to a million.
    ASSERT_TRUE(back.status == Utf8Char::ok && back.code == c && back.length == bytes.size()) << std::hex << static_cast<unsigned>(c);
  }
}
