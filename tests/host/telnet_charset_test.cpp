// The telnet character-set option (RFC 2066) for a client that offers it:
// the request's list answered, the option refused on lines that keep code
// page 437, and an agreement deciding a charset=auto line without the probe.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/filters/charset_filter.h"
#include "host/lines/lines.h"
#include "host/filters/telnet.h"

namespace {

using host::Telnet;

std::string sb(char code, const std::string& text) {
  return std::string("\xff\xfa\x2a", 3) + code + text + "\xff\xf0";
}

TEST(TelnetCharset, RequestsAnswered) {
  const struct {
    const char* name;
    std::string list;
    bool utf8, cp437;
    std::string reply;
    Telnet::Charset agreed;
  } cases[] = {
      {"utf8 among others", ";ISO-8859-1;utf-8;IBM437", true, true, sb(2, "utf-8"), Telnet::Charset::utf8},
      {"utf8 preferred over an earlier cp437", " CP437 UTF-8", true, true, sb(2, "UTF-8"), Telnet::Charset::utf8},
      {"cp437 when utf8 is missing", ";KOI8-R;IBM437", true, true, sb(2, "IBM437"), Telnet::Charset::cp437},
      {"translation tables announced", std::string("[TTABLE]\x01;UTF-8", 15), true, true, sb(2, "UTF-8"),
       Telnet::Charset::utf8},
      {"utf8-only line refuses cp437", ";IBM437", true, false, sb(3, ""), Telnet::Charset::none},
      {"nothing known", ";KOI8-R;SHIFT_JIS", true, true, sb(3, ""), Telnet::Charset::none},
      {"empty list", "", true, true, sb(3, ""), Telnet::Charset::none},
  };
  for (const auto& c : cases) {
    Telnet::Charset agreed = Telnet::Charset::none;
    EXPECT_EQ(host::answer_charset_request(reinterpret_cast<const std::uint8_t*>(c.list.data()), c.list.size(),
                                           c.utf8, c.cp437, agreed),
              c.reply)
        << c.name;
    EXPECT_EQ(agreed, c.agreed) << c.name;
  }
}

std::string decode(Telnet& telnet, const std::string& in, std::string* data = nullptr) {
  std::string out, reply;
  telnet.decode(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out, reply);
  if (data) *data = out;
  return reply;
}

TEST(TelnetCharset, OfferedOnlyWhereTheLineMayChange) {
  Telnet plain;
  EXPECT_EQ(decode(plain, "\xff\xfb\x2a"), "\xff\xfe\x2a");  // DONT: this line keeps code page 437
  EXPECT_EQ(decode(plain, sb(1, ";UTF-8")), "") << "a request without the option is ignored";
  EXPECT_EQ(plain.agreed_charset(), Telnet::Charset::none);

  Telnet line;
  line.accept_charsets(true, true);
  EXPECT_EQ(decode(line, "\xff\xfb\x2a"), "\xff\xfd\x2a");
  std::string data;
  EXPECT_EQ(decode(line, "a" + sb(1, ";UTF-8") + "b", &data), sb(2, "UTF-8"));
  EXPECT_EQ(data, "ab");
  EXPECT_EQ(line.agreed_charset(), Telnet::Charset::utf8);
  EXPECT_EQ(decode(line, sb(1, ";IBM437")), sb(2, "IBM437")) << "a later request changes it";
  EXPECT_EQ(line.agreed_charset(), Telnet::Charset::cp437);
  // A list longer than the 254 bytes kept is refused, not left unanswered.
  EXPECT_EQ(decode(line, sb(1, ";UTF-8;" + std::string(248, 'x'))), sb(3, "")) << "one byte over";
  EXPECT_EQ(decode(line, sb(1, ";UTF-8;" + std::string(247, 'x'))), sb(2, "UTF-8")) << "the longest list kept";
}

std::string receive(int fd) {
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, n);
  return got;
}

TEST(TelnetCharset, AgreementDecidesAnAutoLineWithoutTheProbe) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string error;
  auto line = host::open_line("fd:" + std::to_string(pair[0]) + ",telnet,charset=auto", error);
  ASSERT_TRUE(line) << error;
  line->poll();  // the probe goes out
  EXPECT_NE(receive(pair[1]).find("\x1b[6n"), std::string::npos);
  const std::string client = "\xff\xfb\x2a" + sb(1, ";UTF-8");
  ASSERT_EQ(write(pair[1], client.data(), client.size()), static_cast<ssize_t>(client.size()));
  std::uint8_t buffer[16];
  for (int i = 0; i < 5; ++i) {
    line->read(buffer, sizeof buffer);
    line->poll();
  }
  const std::uint8_t box = 0xCD;
  line->write(&box, 1);
  line->poll();
  const std::string got = receive(pair[1]);
  EXPECT_NE(got.find("\xff\xfd\x2a" + sb(2, "UTF-8")), std::string::npos);
  EXPECT_EQ(got.substr(got.size() - 3), "═");
  // The terminal's answer to the probe, late now, never reaches the door.
  ASSERT_EQ(write(pair[1], "\x1b[1;2Rk", 7), 7);
  std::string door;
  for (int i = 0; i < 5; ++i) {
    const std::size_t n = line->read(buffer, sizeof buffer);
    door.append(reinterpret_cast<char*>(buffer), n);
  }
  EXPECT_EQ(door, "k");
  line.reset();
  close(pair[1]);
  close(pair[0]);
}

}  // namespace
