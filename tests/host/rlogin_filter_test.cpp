// The rlogin line: an rlogin client's window-size messages taken out of the
// caller's bytes however the reads cut them, and the last size reported as
// the caller's.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/filters/rlogin_filter.h"

namespace {

// A line that hands over one piece per read, and knows a size of its own.
class PiecesLine : public pc::Line {
 public:
  explicit PiecesLine(std::vector<std::string> pieces) : pieces_(pieces.begin(), pieces.end()) {}
  // Never joins two pieces in one read, so the test decides where a message is cut. What does not
  // fit in the buffer stays at the front for the next read, and 0 means nothing is left.
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    if (pieces_.empty()) return 0;
    std::string& front = pieces_.front();
    const std::size_t n = std::min(size, front.size());
    front.copy(reinterpret_cast<char*>(buffer), n);
    front.erase(0, n);
    if (front.empty()) pieces_.pop_front();
    return n;
  }
  std::size_t write(const std::uint8_t*, std::size_t size) override { return size; }
  bool can_accept() override { return true; }
  bool carrier() override { return true; }
  void set_dtr(bool) override {}
  // 24 x 80 is what the filter has to fall back on while no usable window message has come.
  bool caller_size(int& rows, int& columns) const override {
    rows = 24;
    columns = 80;
    return true;
  }

 private:
  std::deque<std::string> pieces_;
};

// Builds the 12-byte message: FF FF s s, then rows, columns and the two pixel sizes as 16-bit
// numbers, high byte first. 132 columns become 00 84.
std::string window(int rows, int columns, int x = 0, int y = 0) {
  std::string m = "\xff\xffss";
  for (int v : {rows, columns, x, y}) {
    m.push_back(static_cast<char>(v >> 8));
    m.push_back(static_cast<char>(v & 0xff));
  }
  return m;
}

struct Case {
  const char* what;
  std::vector<std::string> pieces;
  std::string keys;        // what reaches the door
  int rows, columns;       // the caller's size then; 24 x 80 is the line's own
};

TEST(RloginFilter, WindowMessagesNeverReachTheDoorAndTheLastIsTheCallersSize) {
  // None of the pieces cut from this message holds all of it, so the filter has to remember its
  // place from one read to the next.
  const std::string cut = window(50, 132);
  const std::vector<Case> cases = {
      {"keys only", {"hello\r"}, "hello\r", 24, 80},
      {"a message alone", {window(30, 100)}, "", 30, 100},
      {"between keys", {"ab" + window(30, 100) + "cd"}, "abcd", 30, 100},
      {"cut at every byte", {cut.substr(0, 1), cut.substr(1, 1), cut.substr(2, 5), cut.substr(7), "x"}, "x", 50, 132},
      {"two in a row, the last counts", {window(30, 100) + window(60, 200)}, "", 60, 200},
      {"pixel sizes are not the size", {window(40, 90, 640, 480)}, "", 40, 90},
      {"rows or columns 0: not known", {window(0, 100) + "k"}, "k", 24, 80},
      {"FF FF that is no message", {"\xff\xffxy"}, "\xff\xffxy", 24, 80},
      {"a lone FF", {"a\xff", "b"}, "a\xff" "b", 24, 80},
      {"FF FF FF s s: the message starts at the second", {"\xff" + window(33, 99)}, "\xff", 33, 99},
      {"FF FF s then a key", {"\xff\xffsq"}, "\xff\xffsq", 24, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::RloginFilter filter(std::make_unique<PiecesLine>(c.pieces));
    std::string keys;
    std::uint8_t buffer[64];
    // The count is fixed because a read that returns 0 does not mean the end: a piece may have
    // been all window message, or its last bytes may be held back until the next ones show what
    // they are.
    for (int reads = 0; reads < 32; ++reads) {
      const std::size_t n = filter.read(buffer, sizeof buffer);
      keys.append(reinterpret_cast<const char*>(buffer), n);
    }
    EXPECT_EQ(keys, c.keys);
    int rows = 0, columns = 0;
    ASSERT_TRUE(filter.caller_size(rows, columns));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(columns, c.columns);
  }
}

// What quellix-serve reads before the door starts, from the front of the
// bytes it has.
TEST(RloginFilter, WindowMessageIsTakenWholeOrWaitedFor) {
  using host::PrefixMatch;
  // The length of 8 is needed because the numbers contain zero bytes, which would otherwise end
  // the string at once. 00 32 is 50 rows and 00 84 is 132 columns.
  const std::string message = std::string("\xff\xffss") + std::string("\x00\x32\x00\x84\x00\x00\x00\x00", 8);
  int rows = 0, columns = 0;
  EXPECT_EQ(host::rlogin_window_message(message.data(), message.size(), rows, columns), PrefixMatch::whole);
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(columns, 132);
  // A proper beginning of a message is part, so the reader has to wait for more. Bytes that can no
  // longer become one are none, as with FF followed by a.
  EXPECT_EQ(host::rlogin_window_message(message.data(), 7, rows, columns), PrefixMatch::part);
  EXPECT_EQ(host::rlogin_window_message("\xff\xff", 2, rows, columns), PrefixMatch::part);
  EXPECT_EQ(host::rlogin_window_message("\xff" "a", 2, rows, columns), PrefixMatch::none);
  EXPECT_EQ(host::rlogin_window_message("x", 1, rows, columns), PrefixMatch::none);
}

TEST(RloginFilter, AReadSmallerThanWhatCameGetsTheRestNextTime) {
  host::RloginFilter filter(std::make_unique<PiecesLine>(std::vector<std::string>{"abc" + window(30, 100) + "def"}));
  std::string keys;
  // Two bytes are fewer than either run of keys, so the filter has to keep the rest for later
  // reads. Sixteen reads leave room for all 18 incoming bytes, the 12 of the message included.
  std::uint8_t b[2];
  for (int reads = 0; reads < 16; ++reads) keys.append(reinterpret_cast<const char*>(b), filter.read(b, sizeof b));
  EXPECT_EQ(keys, "abcdef");
}

}  // namespace
