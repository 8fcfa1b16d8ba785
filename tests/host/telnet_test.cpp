// Telnet's decoder as a table: the bytes a caller's client sends on one
// side; the keys the door gets, the answers owed to the client and the
// options it reported on the other. Every row is fed whole and again one
// byte at a time, as a line may read it.
#include <gtest/gtest.h>

#include <string>

#include "host/filters/telnet.h"

namespace {

using host::Telnet;
using namespace std::string_literals;

// How the line began before the bytes came.
enum class Start {
  nothing_sent,  // no offer of ours yet
  opening_sent,  // our opening is out, its answers awaited
  agreed,        // a board negotiated it before handing the line over
  charsets,      // nothing sent; this line may agree to UTF-8 or code page 437
};

struct Row {
  const char* name;
  Start start;
  std::string in;
  std::string keys;
  std::string answers;
  std::string window = "";  // "COLUMNSxROWS" as last reported, "" for none
  Telnet::Charset charset = Telnet::Charset::none;
};

const Row ROWS[] = {
    // Data
    {"text passes", Start::nothing_sent, "abc", "abc", ""},
    {"a doubled 255 is one data byte", Start::nothing_sent, "a\xff\xff" "b", "a\xff" "b", ""},
    {"Enter as CR NUL is one key", Start::nothing_sent, "\r\0x"s, "\rx", ""},
    {"Enter as CR LF is one key outside binary", Start::nothing_sent, "\r\nx", "\rx", ""},
    {"CR LF are two keys once the client sends binary", Start::agreed, "\r\n", "\r\n", ""},
    {"a lone CR stays and the next byte is a key", Start::nothing_sent, "\r\ra\r", "\r\ra\r", ""},
    {"NOP, AYT, BRK and GA are no keys", Start::nothing_sent, "a\xff\xf1" "b\xff\xf6\xff\xf3\xff\xf9" "c", "abc", ""},
    // The client asks of us
    {"DO our options: WILL", Start::nothing_sent, "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00"s, "",
     "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00"s},
    {"DO another option: WONT", Start::nothing_sent, "\xff\xfd\x18", "", "\xff\xfc\x18"},
    {"DO again once agreed: silence", Start::nothing_sent, "\xff\xfd\x01\xff\xfd\x01", "", "\xff\xfb\x01"},
    {"DONT an option that is on: WONT", Start::nothing_sent, "\xff\xfd\x01\xff\xfe\x01", "",
     "\xff\xfb\x01\xff\xfc\x01"},
    {"DONT or WONT an option that is off: silence", Start::nothing_sent, "\xff\xfe\x01\xff\xfc\x03", "", ""},
    // The client offers
    {"WILL what we want of it: DO", Start::nothing_sent, "\xff\xfb\x03\xff\xfb\x00\xff\xfb\x1f"s, "",
     "\xff\xfd\x03\xff\xfd\x00\xff\xfd\x1f"s},
    {"WILL echo or another option: DONT", Start::nothing_sent, "\xff\xfb\x01\xff\xfb\x63", "",
     "\xff\xfe\x01\xff\xfe\x63"},
    {"WILL then WONT: DO then DONT", Start::nothing_sent, "\xff\xfb\x03\xff\xfc\x03", "", "\xff\xfd\x03\xff\xfe\x03"},
    {"WILL CHARSET where the line keeps code page 437: DONT", Start::nothing_sent, "\xff\xfb\x2a", "",
     "\xff\xfe\x2a"},
    // Answers to our opening need none back
    {"the opening's answers", Start::opening_sent,
     "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x03\xff\xfb\x00\xff\xfb\x1f"s, "", ""},
    {"a refusal of the opening turns the option off", Start::opening_sent, "\xff\xfe\x01\xff\xfd\x01", "",
     "\xff\xfb\x01"},
    {"binary refused: CR LF is one key again", Start::opening_sent, "\xff\xfc\x00\r\n"s, "\r", ""},
    {"a handed-over line's options stand", Start::agreed, "\xff\xfd\x01\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00"s, "",
     ""},
    {"a handed-over line's option turned off: the refusal", Start::agreed, "\xff\xfe\x01\xff\xfc\x00"s, "",
     "\xff\xfc\x01\xff\xfe\x00"s},
    {"a handed-over line still answers the window size", Start::agreed, "\xff\xfb\x1f", "", "\xff\xfd\x1f"},
    // Subnegotiations
    {"window size", Start::nothing_sent, "a\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "b"s, "ab", "", "80x25"},
    {"window size with a doubled 255", Start::nothing_sent, "\xff\xfa\x1f\x00\xff\xff\x00\x30\xff\xf0"s, "", "",
     "255x48"},
    {"the last window size counts", Start::nothing_sent,
     "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\xff\xfa\x1f\x00\x84\x00\x3c\xff\xf0"s, "", "", "132x60"},
    {"a zero window size is no report", Start::nothing_sent, "\xff\xfa\x1f\x00\x00\x00\x19\xff\xf0"s, "", ""},
    {"a window size of the wrong length is no report", Start::nothing_sent, "\xff\xfa\x1f\x00\x50\x19\xff\xf0"s, "",
     ""},
    {"a subnegotiation's bytes are no keys, also past its size", Start::nothing_sent,
     "\xff\xfa\x18" + std::string(600, 'x') + "\xff\x01yz\xff\xf0k", "k", ""},
    {"a charset request agreed", Start::charsets, "\xff\xfb\x2a\xff\xfa\x2a\x01;UTF-8\xff\xf0", "",
     "\xff\xfd\x2a\xff\xfa\x2a\x02UTF-8\xff\xf0", "", Telnet::Charset::utf8},
};

struct Decoded {
  std::string keys, answers, window;
  Telnet::Charset charset;
};

Decoded decode(const Row& row, bool byte_by_byte) {
  Telnet telnet;
  if (row.start == Start::opening_sent) telnet.opening();
  if (row.start == Start::agreed) telnet.opening_agreed();
  if (row.start == Start::charsets) telnet.accept_charsets(true, true);
  Decoded d;
  const auto* in = reinterpret_cast<const std::uint8_t*>(row.in.data());
  if (byte_by_byte) {
    for (std::size_t i = 0; i < row.in.size(); ++i) telnet.decode(in + i, 1, d.keys, d.answers);
  } else {
    telnet.decode(in, row.in.size(), d.keys, d.answers);
  }
  int rows = 0, columns = 0;
  if (telnet.window_size(rows, columns)) d.window = std::to_string(columns) + "x" + std::to_string(rows);
  d.charset = telnet.agreed_charset();
  return d;
}

TEST(TelnetDecode, BytesInKeysAnswersAndOptionsOut) {
  for (const Row& row : ROWS) {
    for (const bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (byte_by_byte ? ", one byte at a time" : ""));
      const Decoded d = decode(row, byte_by_byte);
      EXPECT_EQ(testing::PrintToString(d.keys), testing::PrintToString(row.keys));
      EXPECT_EQ(testing::PrintToString(d.answers), testing::PrintToString(row.answers));
      EXPECT_EQ(d.window, row.window);
      EXPECT_EQ(d.charset, row.charset);
    }
  }
}

TEST(TelnetEncode, Doubles255Only) {
  const std::string in = "a\xff\xfe\xff";
  std::string out;
  Telnet::encode(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out);
  EXPECT_EQ(out, "a\xff\xff\xfe\xff\xff");
}

}  // namespace
