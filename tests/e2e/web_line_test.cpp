// The ws-listen line from the wire: Quellix on it, and a WebSocket client
// that speaks the protocol byte by byte, well or badly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/websocket_client.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace w = testing_support::ws;

const std::string NOTICE_START = "\x1b[2J\x1b[H\x1b[9;25H";
const std::string TELNET_OPENING_START = "\xff\xfb\x01";

// Under AddressSanitizer freed memory waits in a quarantine of up to 256
// MiB, which a door that frees as fast as it takes would show as growth.
std::string sanitizer_options() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options ? options : "") + ":quarantine_size_mb=1";
}

struct WebDoor {
  Door door;
  std::string address;
  explicit WebDoor(const std::string& options = "")
      : door("examples/remote/remote.cfg",
             {{"DOORKIT_COM1", "ws-listen:127.0.0.1:0" + options},
              {"DOORKIT_GRAPHICS", "none"},
              {"ASAN_OPTIONS", sanitizer_options()}}) {
    std::smatch m;
    const std::string said = door.read_error_until("waiting for a caller on [0-9.]+:[0-9]+\n");
    if (std::regex_search(said, m, std::regex("waiting for a caller on ([0-9.]+:[0-9]+)"))) address = m[1].str();
  }
  // Processor time the door has used, in clock ticks, from /proc.
  long cpu_ticks() const {
    std::ifstream stat("/proc/" + std::to_string(door.pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::atol(field.c_str());
      if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
  }
  // Resident kilobytes, from /proc.
  long resident_kb() const {
    std::ifstream status("/proc/" + std::to_string(door.pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }
};

struct FramingCase {
  const char* name;
  const char* subprotocols;  // offered by the client; the first the door knows wins
  const char* agreed;
  std::vector<std::string> frames;  // sent once the door has written something
  int door_opcode;                   // of the door's first data frame
  std::string door_starts;           // what that frame starts with
  int close_code;                    // of the door's close frame
  int exit_status;
};

std::ostream& operator<<(std::ostream& out, const FramingCase& c) { return out << c.name; }

struct Framings : ::testing::TestWithParam<FramingCase> {};

TEST_P(Framings, CarryTheCallersBytesOrCloseWithTheFaultsCode) {
  const FramingCase& c = GetParam();
  WebDoor web;
  ASSERT_FALSE(web.address.empty()) << web.door.errors;
  w::Client client;
  ASSERT_TRUE(client.connect(web.address));
  std::string head;
  ASSERT_EQ(client.handshake(c.subprotocols, head), 101) << head;
  EXPECT_NE(head.find(std::string("Sec-WebSocket-Accept: ") + w::ACCEPT), std::string::npos) << head;
  const std::string agreed = c.agreed;
  if (!agreed.empty()) {
    EXPECT_NE(head.find("Sec-WebSocket-Protocol: " + agreed + "\r\n"), std::string::npos) << head;
  } else {
    // A client without a subprotocol hears nothing before its first frame.
    EXPECT_EQ(client.next(300ms).opcode, -1);
  }
  for (const std::string& f : c.frames) client.send(f);
  w::Frame first, closed;
  for (;;) {
    w::Frame f = client.next();
    if (f.opcode < 0 || f.opcode == w::CLOSE) {
      closed = f;
      break;
    }
    // The door's bytes may come in as many frames as the line likes.
    if (f.opcode == w::TEXT || f.opcode == w::BINARY) {
      if (first.opcode < 0) first = f;
      else if (f.opcode == first.opcode) first.payload += f.payload;
    }
  }
  if (c.door_opcode != w::CLOSE) {
    ASSERT_EQ(first.opcode, c.door_opcode) << first.payload;
    EXPECT_EQ(first.payload.substr(0, c.door_starts.size()), c.door_starts);
  }
  ASSERT_EQ(closed.opcode, w::CLOSE);
  EXPECT_EQ(closed.close_code(), c.close_code);
  if (c.door_opcode != w::CLOSE) {
    EXPECT_EQ(closed.payload.substr(2), "the door has ended");
  }
  EXPECT_EQ(web.door.wait_exit(), c.exit_status) << web.door.errors;
}

const std::string E_ACUTE_UTF8 = "\xc3\xa9";  // U+00E9: the byte 0xE9 in plain framing

INSTANTIATE_TEST_SUITE_P(
    WsListen, Framings,
    ::testing::Values(
        FramingCase{"telnet", "telnet", "telnet", {w::frame(w::BINARY, "x")}, w::BINARY, TELNET_OPENING_START, 1000, 'x'},
        FramingCase{"binary", "binary", "binary", {w::frame(w::BINARY, "\xe9")}, w::BINARY, NOTICE_START, 1000, 0xE9},
        FramingCase{"plain", "plain", "plain", {w::frame(w::TEXT, E_ACUTE_UTF8)}, w::TEXT, NOTICE_START, 1000, 0xE9},
        FramingCase{"plain_beyond_a_byte", "plain", "plain", {w::frame(w::TEXT, "\xe2\x82\xac")}, w::TEXT, NOTICE_START, 1000,
                    '?'},
        FramingCase{"unknown_then_known", "x-other, binary", "binary", {w::frame(w::BINARY, "y")}, w::BINARY, NOTICE_START, 1000,
                    'y'},
        FramingCase{"none_text_first_is_plain", "", "", {w::frame(w::TEXT, E_ACUTE_UTF8)}, w::TEXT, NOTICE_START, 1000,
                    0xE9},
        FramingCase{"none_binary_first_is_telnet", "", "", {w::frame(w::BINARY, "z")}, w::BINARY, TELNET_OPENING_START, 1000,
                    'z'},
        FramingCase{"fragmented_with_a_ping_between",
                    "binary",
                    "binary",
                    {w::frame(w::BINARY, "", false), w::frame(w::PING, "hi"), w::frame(w::CONTINUATION, "", false),
                     w::frame(w::CONTINUATION, "q")},
                    w::BINARY, NOTICE_START, 1000, 'q'},
        FramingCase{"unmasked_frame", "binary", "binary", {w::frame(w::BINARY, "x", true, false)}, w::CLOSE, "", 1002, 0},
        FramingCase{"oversized_frame", "binary", "binary", {w::frame(w::BINARY, std::string(65536, 'x'), true, true, 1ull << 30)},
                    w::CLOSE, "", 1009, 0},
        FramingCase{"invalid_utf8_text", "plain", "plain", {w::frame(w::TEXT, "\xff")}, w::CLOSE, "", 1007, 0},
        FramingCase{"continuation_without_a_start", "binary", "binary", {w::frame(w::CONTINUATION, "x")}, w::CLOSE, "", 1002, 0},
        FramingCase{"client_closes", "binary", "binary", {w::frame(w::CLOSE, std::string("\x03\xe8", 2))}, w::CLOSE, "", 1000, 0}),
    [](const ::testing::TestParamInfo<FramingCase>& param) { return std::string(param.param.name); });

// The page says its size in a message of its own; it is the caller's size
// as a telnet client's window size is, here as the recording's header shows.
TEST(WsListen, ThePagesSizeIsTheCallersSizeAsATelnetWindowIs) {
  struct Case {
    const char* subprotocol;
    std::string frame;
  };
  const Case cases[] = {
      {"quellix", w::frame(w::TEXT, "size 100 30")},
      {"telnet", w::frame(w::BINARY, std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0", 12))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subprotocol);
    const std::string cast = testing::TempDir() + c.subprotocol + ".cast";
    Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "ws-listen:127.0.0.1:0"},
                                             {"DOORKIT_GRAPHICS", "none"},
                                             {"DOORKIT_RECORD", cast}});
    std::smatch m;
    const std::string said = door.read_error_until("waiting for a caller on [0-9.]+:[0-9]+\n");
    ASSERT_TRUE(std::regex_search(said, m, std::regex("waiting for a caller on ([0-9.]+:[0-9]+)")));
    w::Client client;
    ASSERT_TRUE(client.connect(m[1].str()));
    std::string head;
    ASSERT_EQ(client.handshake(c.subprotocol, head), 101);
    client.send(c.frame);
    client.data_until([](const std::string& s) { return s.find("try again later") != std::string::npos; });
    client.send(w::frame(w::BINARY, "x"));
    EXPECT_EQ(door.wait_exit(), 'x');
    std::ifstream in(cast);
    std::string header;
    std::getline(in, header);
    EXPECT_NE(header.find("\"width\": 100, \"height\": 30"), std::string::npos) << header;
  }
}

// The page's terminal is UTF-8 whatever the line's character set: its "é"
// reaches the door as code page 437's 0x82, by the line itself or by the
// filter a charset= option stacks on it.
TEST(WsListen, ThePagesKeysArriveAsCodePage437) {
  for (const char* options : {"", ",charset=utf8", ",charset=auto"}) {
    SCOPED_TRACE(options);
    WebDoor web(options);
    w::Client client;
    ASSERT_TRUE(client.connect(web.address));
    std::string head;
    ASSERT_EQ(client.handshake("quellix", head), 101);
    const std::string notice =
        client.data_until([](const std::string& s) { return s.find("try again later") != std::string::npos; });
    EXPECT_NE(notice.find("Jane Caller"), std::string::npos);
    client.send(w::frame(w::BINARY, E_ACUTE_UTF8));
    EXPECT_EQ(web.door.wait_exit(), 0x82);
  }
}

TEST(WsListen, PingIsAnsweredWithItsPayload) {
  WebDoor web;
  w::Client client;
  ASSERT_TRUE(client.connect(web.address));
  std::string head;
  ASSERT_EQ(client.handshake("binary", head), 101);
  client.send(w::frame(w::PING, "are you there"));
  w::Frame f = client.next();
  while (f.opcode == w::BINARY) f = client.next();
  EXPECT_EQ(f.opcode, w::PONG);
  EXPECT_EQ(f.payload, "are you there");
  client.send(w::frame(w::BINARY, "x"));
  EXPECT_EQ(web.door.wait_exit(), 'x');
}

TEST(WsListen, ServesThePageAndRefusesWhatIsNotItsOwn) {
  struct Request {
    std::string bytes;
    std::string status_line;
  };
  const Request requests[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /xterm/xterm.js HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
      {"HEAD /quellix.js HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /missing.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /../index.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /.hidden HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400 Bad Request"},
      {"NOT HTTP\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {w::upgrade_request("quellix", "http://elsewhere.example"), "HTTP/1.1 403 Forbidden"},
      {"GET /door HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://127.0.0.1:8080\r\n"
       "Sec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {w::upgrade_request("quellix"), "HTTP/1.1 403 Forbidden"},
  };
  WebDoor web(",origin=http://127.0.0.1:8080");
  for (const Request& r : requests) {
    SCOPED_TRACE(r.bytes.substr(0, 60));
    w::Client client;
    ASSERT_TRUE(client.connect(web.address));
    client.send(r.bytes);
    const std::string answer = receive_until(client.fd(), [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), r.status_line);
  }
  // The page says it loads nothing from elsewhere; the allowed origin gets
  // the door.
  w::Client page;
  ASSERT_TRUE(page.connect(web.address));
  page.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string answer = receive_until(page.fd(), ends_with("</html>\n"));
  EXPECT_NE(answer.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  w::Client caller;
  ASSERT_TRUE(caller.connect(web.address));
  std::string head;
  ASSERT_EQ(caller.handshake("binary", head, "http://127.0.0.1:8080"), 101) << head;
  caller.send(w::frame(w::BINARY, "x"));
  EXPECT_EQ(web.door.wait_exit(), 'x');
}

// A request that never finishes holds its connection ten seconds, and the
// port serves others meanwhile; memory stays as it was.
TEST(WsListen, SlowUpgradeIsDroppedAfterTenSeconds) {
  WebDoor web;
  const long resident_before = web.resident_kb();
  std::vector<std::unique_ptr<w::Client>> slow;
  std::chrono::steady_clock::time_point started;
  for (int i = 0; i < 12; ++i) {
    slow.push_back(std::make_unique<w::Client>());
    ASSERT_TRUE(slow.back()->connect(web.address));
    slow.back()->send("GET /door HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n");
    if (i == 0) started = std::chrono::steady_clock::now();
  }
  w::Client page;
  ASSERT_TRUE(page.connect(web.address));
  page.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(receive_until(page.fd(), ends_with("</html>\n")).find("200 OK"), std::string::npos);

  // Bytes now and then do not buy more time.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(2s);
    slow.front()->send("X: 1\r\n");
  }
  EXPECT_TRUE(slow.front()->closed_by_peer(4s));
  const auto dropped_after = std::chrono::steady_clock::now() - started;
  EXPECT_GE(dropped_after, 9500ms);
  EXPECT_LE(dropped_after, 12s);
  for (std::size_t i = 1; i < slow.size(); ++i) EXPECT_TRUE(slow[i]->closed_by_peer(1s));
  EXPECT_LT(web.resident_kb() - resident_before, 2048);
  w::Client caller;
  ASSERT_TRUE(caller.connect(web.address));
  std::string head;
  ASSERT_EQ(caller.handshake("telnet", head), 101);
  caller.send(w::frame(w::BINARY, "x"));
  EXPECT_EQ(web.door.wait_exit(), 'x');
}

// A browser that asks for the page's files one behind the other and reads
// none of them, sending more instead: its answers stall, the door spends no
// time on it, and ten seconds without progress end it.
TEST(WsListen, StalledReaderIsDroppedAndCostsNothing) {
  WebDoor web;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(std::stoi(web.address.substr(web.address.rfind(':') + 1))));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  w::Client stalled(fd);
  std::string requests;
  for (int i = 0; i < 40; ++i) requests += "GET /xterm/xterm.js HTTP/1.1\r\nHost: x\r\n\r\n";
  stalled.send(requests);
  const auto started = std::chrono::steady_clock::now();
  const long ticks_before = web.cpu_ticks();
  std::string more;
  while (more.size() < 32768) more += "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(1s);
    stalled.send(more);
  }
  EXPECT_LT(web.cpu_ticks() - ticks_before, sysconf(_SC_CLK_TCK) / 2) << "half a second in eight";
  std::this_thread::sleep_until(started + 11s);
  EXPECT_TRUE(stalled.closed_by_peer(3s));
  // A browser that reads gets its page as before.
  w::Client page;
  ASSERT_TRUE(page.connect(web.address));
  page.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(receive_until(page.fd(), ends_with("</html>\n")).find("200 OK"), std::string::npos);
}

// A caller who never reads what its pings bring back: the door's memory
// stays bounded, and it still takes the caller's key.
TEST(WsListen, MemoryStaysBoundedAgainstPingsNobodyReads) {
  WebDoor web;
  w::Client client;
  ASSERT_TRUE(client.connect(web.address));
  std::string head;
  ASSERT_EQ(client.handshake("binary", head), 101);
  const long resident_before = web.resident_kb();
  std::string pings;
  for (int i = 0; i < 1000; ++i) pings += w::frame(w::PING, std::string(125, 'p'));
  for (int i = 0; i < 400; ++i) client.send(pings);  // 50 MiB of pings
  EXPECT_LT(web.resident_kb() - resident_before, 4096);
  client.send(w::frame(w::BINARY, "x"));
  EXPECT_EQ(web.door.wait_exit(), 'x');
}

}  // namespace
