#include "host/presenters/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::uint16_t>;

struct Case {
  const char* name;
  std::string bytes;  // fed at one instant, then flushed
  Words words;
};

Words decode_burst(const std::string& bytes) {
  host::KeyDecoder decoder;
  decoder.feed(bytes, 1'000'000);
  decoder.flush();
  return decoder.take();
}

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, DecodesBurst) {
  EXPECT_EQ(decode_burst(GetParam().bytes), GetParam().words);
}

const Case kCases[] = {
    // Printable keys carry the scan code of the key that types them.
    {"letters", "aZq", {0x1E61, 0x2C5A, 0x1071}},
    {"digits", "1029", {0x0231, 0x0B30, 0x0332, 0x0A39}},
    {"punctuation", " -=[];'`\\,./", {0x3920, 0x0C2D, 0x0D3D, 0x1A5B, 0x1B5D, 0x273B, 0x2827, 0x2960, 0x2B5C, 0x332C, 0x342E, 0x352F}},
    {"shifted punctuation", "!@~|?{\"", {0x0221, 0x0340, 0x297E, 0x2B7C, 0x353F, 0x1A7B, 0x2822}},
    {"enter", "\r", {0x1C0D}},
    {"line feed is enter", "\n", {0x1C0D}},
    {"cr lf is one enter", "a\r\nb", {0x1E61, 0x1C0D, 0x3062}},
    {"lf lf is two enters", "\n\n", {0x1C0D, 0x1C0D}},
    {"backspace del", "\x7f", {0x0E08}},
    {"backspace bs", "\b", {0x0E08}},
    {"tab", "\t", {0x0F09}},
    {"control letters", std::string("\x01\x03\x04\x1a", 4), {0x1E01, 0x2E03, 0x2004, 0x2C1A}},
    {"ctrl-2 nul", std::string(1, '\0'), {0x0300}},
    {"lone escape at flush", "\x1b", {0x011B}},
    {"escape twice", "\x1b\x1b", {0x011B, 0x011B}},
    {"escape then sequence", "\x1b\x1b[A", {0x011B, 0x4800}},
    // Function keys in their xterm, vt220/rxvt and Linux-console forms.
    {"F1-F4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1-F5 tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"F6-F10 tilde", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
    {"F1-F5 linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"arrows csi", "\x1b[A\x1b[D\x1b[C\x1b[B", {0x4800, 0x4B00, 0x4D00, 0x5000}},
    {"arrows ss3", "\x1bOA\x1bOD\x1bOC\x1bOB", {0x4800, 0x4B00, 0x4D00, 0x5000}},
    {"home end forms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
    {"shift-tab", "\x1b[Z", {0x0F00}},
    {"keypad enter", "\x1bOM", {0x1C0D}},
    // Alt as ESC prefix.
    {"alt letters", "\x1b" "d\x1b" "D\x1bx", {0x2000, 0x2000, 0x2D00}},
    {"alt digits", "\x1b" "1\x1b" "0\x1b-\x1b=", {0x7800, 0x8100, 0x8200, 0x8300}},
    // Unknown or unusable sequences vanish whole; the keys around them stay.
    {"modified arrow dropped", "a\x1b[1;5Ab", {0x1E61, 0x3062}},
    {"F11 F12 dropped", "\x1b[23~\x1b[24~x", {0x2D78}},
    {"unknown tilde dropped", "\x1b[99~\x1b[200~x", {0x2D78}},
    {"keypad five dropped", "\x1b[E\x1b[Gx", {0x2D78}},
    {"sgr mouse report dropped", "\x1b[<0;12;5Mx", {0x2D78}},
    {"long sequence dropped", "\x1b[" + std::string(40, '1') + "~x", {0x2D78}},
    {"alt punctuation dropped", "\x1b,x", {0x2D78}},
    {"incomplete sequence at flush dropped", "x\x1b[1", {0x2D78}},
    {"control byte ends a sequence", "\x1b[1\r", {0x1C0D}},
    // UTF-8 becomes code page 437, as a character entered on the keypad.
    {"utf8 latin", "\xc3\xa9\xc3\x87", {0x0082, 0x0080}},
    {"utf8 box drawing", "\xe2\x95\x94\xe2\x96\x91", {0x00C9, 0x00B0}},
    {"utf8 without cp437 glyph dropped", "\xe2\x82\xac" "a", {0x1E61}},
    {"utf8 four-byte dropped", "\xf0\x9f\x98\x80" "a", {0x1E61}},
    {"utf8 overlong dropped", "\xc0\xaf\xe0\x80\xaf" "a", {0x1E61}},
    {"stray continuation dropped", "\x80\xbf" "a", {0x1E61}},
    {"truncated utf8 then ascii", "\xc3" "a", {0x1E61}},
    {"truncated utf8 at flush", "a\xe2\x95", {0x1E61}},
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Bursts, KeyDecoderTable, ::testing::ValuesIn(kCases), case_name);

// The Escape key and the start of a key sequence differ only in timing.
TEST(KeyDecoderTiming, EscapeIsHeldUntilTimeout) {
  host::KeyDecoder decoder;
  decoder.feed(0x1B, 1'000'000);
  EXPECT_TRUE(decoder.holding());
  decoder.expire(1'000'000 + host::KeyDecoder::kEscapeTimeoutUs - 1);
  EXPECT_TRUE(decoder.take().empty());
  decoder.expire(1'000'000 + host::KeyDecoder::kEscapeTimeoutUs);
  EXPECT_EQ(decoder.take(), Words{0x011B});
  EXPECT_FALSE(decoder.holding());
}

TEST(KeyDecoderTiming, LateByteAfterEscapeIsItsOwnKey) {
  host::KeyDecoder decoder;
  decoder.feed(0x1B, 0);
  decoder.feed('d', 60'000);
  EXPECT_EQ(decoder.take(), (Words{0x011B, 0x2064}));
}

TEST(KeyDecoderTiming, SequenceSplitAcrossReadsWithinTimeout) {
  host::KeyDecoder decoder;
  decoder.feed("\x1b[", 0);
  decoder.feed("1", 30'000);
  decoder.feed("7", 60'000);  // each byte renews the wait
  decoder.feed("~", 90'000);
  EXPECT_EQ(decoder.take(), Words{0x4000});
}

TEST(KeyDecoderTiming, StalledSequenceIsDroppedNotDelivered) {
  host::KeyDecoder decoder;
  decoder.feed("\x1b[1", 0);
  decoder.feed("5~a", 100'000);
  // The stalled "ESC [ 1" is gone; what follows is ordinary typing.
  EXPECT_EQ(decoder.take(), (Words{0x0635, 0x297E, 0x1E61}));
}

TEST(KeyDecoderTiming, TakeClearsAndDecodingContinues) {
  host::KeyDecoder decoder;
  decoder.feed("a", 0);
  EXPECT_EQ(decoder.take(), Words{0x1E61});
  EXPECT_TRUE(decoder.take().empty());
  decoder.feed("\x1bOP", 10);
  EXPECT_EQ(decoder.take(), Words{0x3B00});
}

// The terminal's answer to a device attributes query is kept apart from the
// keys, whole, split, or beside real keys; a reply longer than 16 bytes (a
// VT340's) is one too. Each piece is fed at its time, then time runs out.
TEST(KeyDecoderDeviceAttributes, RepliesAreSwallowedAndKept) {
  struct Piece {
    std::string bytes;
    std::uint64_t at_us;
  };
  const std::string vt340 = "\x1b[?63;1;2;3;4;6;8;9;15;16;18;21;22;28;29c";
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    Words words;
    std::string reply;
  } cases[] = {
      {"whole, with 4", {{vt340, 0}}, {}, vt340},
      {"whole, without 4", {{"\x1b[?1;2c", 0}}, {}, "\x1b[?1;2c"},
      {"split across reads", {{"\x1b", 0}, {"[?63;1;", 20'000}, {"4c", 40'000}}, {}, "\x1b[?63;1;4c"},
      {"stalled after ESC [ ? longer than a key's wait", {{"\x1b[?6", 0}, {"2;4c", 400'000}}, {}, "\x1b[?62;4c"},
      {"followed by keys", {{"\x1b[?62;4cab\x1b[A", 0}}, {0x1E61, 0x3062, 0x4800}, "\x1b[?62;4c"},
      {"a lone Escape before it, within the wait", {{"\x1b", 0}, {"\x1b[?1;2c", 10'000}}, {0x011B}, "\x1b[?1;2c"},
      {"a lone Escape before it, after the wait", {{"\x1b", 0}, {"\x1b[?1;2c", 80'000}}, {0x011B}, "\x1b[?1;2c"},
      {"a lone Escape after it", {{"\x1b[?1;2c\x1b", 0}}, {0x011B}, "\x1b[?1;2c"},
      {"too long to be one: dropped", {{"\x1b[?" + std::string(70, '1') + "cx", 0}}, {0x2D78}, ""},
      {"other replies are not device attributes", {{"\x1b[?1;2$y\x1b[63;4c", 0}}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::KeyDecoder decoder;
    std::uint64_t last = 0;
    for (const Piece& piece : c.pieces) decoder.feed(piece.bytes, last = piece.at_us);
    decoder.expire(last + 2 * host::KeyDecoder::kReplyTimeoutUs);
    EXPECT_FALSE(decoder.holding());
    EXPECT_EQ(decoder.take(), c.words);
    EXPECT_EQ(decoder.take_device_attributes(), c.reply);
  }
}

}  // namespace
