// quellix-serve's web listener from the wire: browser callers on a
// WebSocket client written out frame by frame, each asked for a name and
// handed to a door of their own between two messages; hostile upgrades and
// frames; the busy screen; and 200 callers in Quellix at once.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/serve_caller.h"
#include "tests/support/websocket_client.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing_support::DoorReport;
using testing_support::ServeProcess;
namespace w = testing_support::ws;

const std::string TEST_DOOR = QUELLIX_BINARY_DIR "/tests/serve_test_door";
const std::vector<std::string> QUELLIX = {QUELLIX_BINARY_DIR "/quellix",
                                          QUELLIX_SOURCE_DIR "/examples/systemd/server/quellix.cfg"};
const std::string PROMPT = "Please enter your name: ";

// A browser caller with the upgrade answered; false when it was not (101).
bool call(ServeProcess& serve, w::Client& client, const std::string& subprotocol, std::string* head = nullptr) {
  std::string answer;
  if (!client.connect("127.0.0.1:" + std::to_string(serve.port("ws")))) return false;
  const int status = client.handshake(subprotocol, answer);
  if (head) *head = answer;
  return status == 101;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
auto until_text(const std::string& part) {
  return [part](const std::string& s) { return contains(s, part); };
}

// The door's end in the log: "door ended: ... ("HANDLE") status N ...".
std::string door_ended(ServeProcess& serve, const std::string& handle) {
  const std::string pattern = "door ended: node [0-9]+ \\(\"" + handle + "\"\\) [^\\n]*\\n";
  const std::string log = serve.log_until(pattern, 20s);
  std::smatch m;
  return std::regex_search(log, m, std::regex(pattern)) ? m.str() : "";
}

std::string naws(int rows, int columns) {
  return "\xff\xfb\x1f\xff\xfa\x1f"s + static_cast<char>(columns >> 8) + static_cast<char>(columns & 0xff) +
         static_cast<char>(rows >> 8) + static_cast<char>(rows & 0xff) + "\xff\xf0"s;
}

struct Handing {
  const char* name;
  const char* subprotocol;
  std::vector<std::string> naming;  // the frames that give the name, once the prompt is there
  std::string key;                  // the next frame: its first byte is the door's first
  std::string handle, line, charset, columns, rows;
};
std::ostream& operator<<(std::ostream& out, const Handing& h) { return out << h.name; }

struct HandOver : ::testing::TestWithParam<Handing> {};

// The door gets the caller's next message as its first bytes, whatever the
// framing and however the name came; the drop file has what the WebSocket
// told the server.
TEST_P(HandOver, TheDoorGetsTheCallersNextMessageAndTheDropFileTheirName) {
  const Handing& c = GetParam();
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--ws", "127.0.0.1:0", "--charset", "cp437"}, {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  w::Client client;
  ASSERT_TRUE(call(serve, client, c.subprotocol)) << serve.process().errors;
  // Without a subprotocol the first frame (none: silence) comes before the prompt.
  const bool first_decides = std::string(c.subprotocol).empty();
  if (first_decides && c.naming.front().empty()) {
    // A silent client hears nothing until its framing is taken as telnet.
    EXPECT_EQ(client.next(1500ms).opcode, -1);
  }
  if (first_decides) client.send(c.naming.front());
  EXPECT_TRUE(contains(client.data_until(until_text(PROMPT)), PROMPT)) << serve.process().errors;
  for (std::size_t i = first_decides ? 1 : 0; i < c.naming.size(); ++i) client.send(c.naming[i]);
  const std::string got = client.data_until(until_text("ready\n"), nullptr, 20s);
  const DoorReport r = testing_support::parse_door_report(got.substr(got.find("pid ")));
  ASSERT_TRUE(r.whole()) << got << serve.process().errors;
  EXPECT_EQ(r.drop_line(4), c.handle);
  EXPECT_EQ(r.drop_line(6), c.columns);
  EXPECT_EQ(r.drop_line(7), c.rows);
  EXPECT_EQ(r.drop_line(12), c.charset);
  EXPECT_EQ(r.fact("DOORKIT_DOOR32_LINE"), c.line);
  EXPECT_EQ(r.fact("fds"), "0 1 2 3");
  client.send(c.key);
  const std::string ended = door_ended(serve, c.handle);
  EXPECT_TRUE(contains(ended, "status " + std::to_string('k'))) << ended << serve.process().errors;
  EXPECT_NE(serve.log_until("caller connected").find("ws handle \"" + c.handle + "\" node 1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    ServeWeb, HandOver,
    ::testing::Values(
        Handing{"page", "quellix", {w::frame(w::TEXT, "size 100 30"), w::frame(w::BINARY, "Ann Lee\r")},
                w::frame(w::BINARY, "k"), "Ann Lee", "websocket:quellix", "UTF-8", "100", "30"},
        Handing{"telnet", "telnet", {w::frame(w::BINARY, naws(40, 90) + "Bob\r\0"s)}, w::frame(w::BINARY, "k"), "Bob",
                "websocket:telnet", "IBM437", "90", "40"},
        Handing{"binary", "binary", {w::frame(w::BINARY, "Cy\r")}, w::frame(w::BINARY, "k"), "Cy", "websocket:binary",
                "IBM437", "80", "24"},
        Handing{"plain", "plain", {w::frame(w::TEXT, "Dee\r")}, w::frame(w::TEXT, "k"), "Dee", "websocket:plain",
                "IBM437", "80", "24"},
        Handing{"none_text_first_is_plain", "", {w::frame(w::TEXT, "Eve\r")}, w::frame(w::TEXT, "k"), "Eve",
                "websocket:plain", "IBM437", "80", "24"},
        Handing{"none_silent_is_telnet", "", {"", w::frame(w::BINARY, "Fay\r")}, w::frame(w::BINARY, "k"), "Fay",
                "websocket:telnet", "IBM437", "80", "24"},
        Handing{"name_in_pieces_with_a_ping_between",
                "binary",
                {w::frame(w::BINARY, "Gu", false), w::frame(w::PING, "x"), w::frame(w::CONTINUATION, "s\r")},
                w::frame(w::BINARY, "k"), "Gus", "websocket:binary", "IBM437", "80", "24"},
        Handing{"what_follows_enter_in_its_message_is_dropped", "binary", {w::frame(w::BINARY, "Hal\rz")},
                w::frame(w::BINARY, "k"), "Hal", "websocket:binary", "IBM437", "80", "24"},
        Handing{"the_message_with_enter_is_finished_first",
                "binary",
                {w::frame(w::BINARY, "Ida\r", false), w::frame(w::CONTINUATION, "z")},
                w::frame(w::BINARY, "k"), "Ida", "websocket:binary", "IBM437", "80", "24"}),
    [](const ::testing::TestParamInfo<Handing>& param) { return std::string(param.param.name); });

struct Hostile {
  const char* what;
  const char* subprotocol;  // empty: no upgrade is made, `bytes` are all
  std::string bytes;        // sent once the prompt is there (or at once)
  const char* logged;
  int close_code;  // of the server's close frame; 0: none, -1: an HTTP answer
};

// Each is closed with its reason logged, and no node is used: the only one
// is a real caller's afterwards. All at once, so the slow ones cost 10 s.
TEST(ServeWeb, HostileUpgradesAndFramesAreClosedWithALogLineAndUseNoNode) {
  ServeProcess serve(QUELLIX_BINARY_DIR,
                     {"--ws", "127.0.0.1:0", "--max-nodes", "1", "--charset", "cp437", "--ws-origin",
                      "http://bbs.example.org"},
                     {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  const std::vector<Hostile> cases = {
      {"a request that never ends", "", "GET /door HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n",
       "no request within 10 s", 0},
      {"frames before the answer", "", w::upgrade_request("binary", "http://bbs.example.org") + w::frame(w::BINARY, "x"),
       "bytes follow the upgrade before it was answered", 0},
      {"a page of another origin", "", w::upgrade_request("quellix", "http://elsewhere.example"),
       "the origin \"http://elsewhere.example\" is not allowed", -1},
      {"an upgrade without its key", "",
       "GET /door HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://bbs.example.org\r\n"
       "Sec-WebSocket-Version: 13\r\n\r\n",
       "not a WebSocket upgrade", -1},
      {"an unmasked frame", "binary", w::frame(w::BINARY, "x", true, false), "the WebSocket closed (1002)", 1002},
      {"an oversized frame", "binary", w::frame(w::BINARY, std::string(1000, 'x'), true, true, 1ull << 30),
       "the WebSocket closed (1009)", 1009},
      {"text that is not UTF-8", "plain", w::frame(w::TEXT, "\xff"), "the WebSocket closed (1007)", 1007},
      {"a close instead of a name", "binary", w::frame(w::CLOSE, "\x03\xe8"s), "the WebSocket closed (1000)", 1000},
      // Held until the minute for a name is up, and holding no node meanwhile.
      {"a frame cut short", "binary", w::frame(w::BINARY, "Ann").substr(0, 4), "", 0},
  };
  std::vector<std::unique_ptr<w::Client>> clients;
  for (const Hostile& c : cases) {
    clients.push_back(std::make_unique<w::Client>());
    w::Client& client = *clients.back();
    ASSERT_TRUE(client.connect("127.0.0.1:" + std::to_string(serve.port("ws"))));
    if (*c.subprotocol) {
      std::string head;
      ASSERT_EQ(client.handshake(c.subprotocol, head, "http://bbs.example.org"), 101) << c.what << head;
      EXPECT_TRUE(contains(client.data_until(until_text(PROMPT)), PROMPT)) << c.what;
    }
    client.send(c.bytes);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Hostile& c = cases[i];
    SCOPED_TRACE(c.what);
    if (!*c.logged) {
      EXPECT_FALSE(clients[i]->closed_by_peer(100ms));
      continue;
    }
    if (c.close_code > 0) {
      w::Frame closed;
      clients[i]->data_until([](const std::string&) { return false; }, &closed, 15s);
      EXPECT_EQ(closed.close_code(), c.close_code);
    } else if (c.close_code < 0) {
      const std::string answer = testing_support::receive_until(clients[i]->fd(), until_text("\r\n\r\n"), 5s);
      EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << answer;
    }
    EXPECT_TRUE(clients[i]->closed_by_peer(15s));
    const std::string pattern = std::regex_replace(c.logged, std::regex("[()\\\\\"]"), "\\$&");
    EXPECT_TRUE(contains(serve.log_until(pattern, 15s), c.logged)) << serve.process().errors;
  }
  EXPECT_EQ(serve.log_count("caller connected"), 0) << serve.process().errors;
  // The cut frame's caller is still being asked, and the node is free.
  w::Client real;
  std::string head;
  ASSERT_TRUE(real.connect("127.0.0.1:" + std::to_string(serve.port("ws"))));
  ASSERT_EQ(real.handshake("binary", head, "http://bbs.example.org"), 101) << head;
  real.send(w::frame(w::BINARY, "Real\r"));
  const std::string got = real.data_until(until_text("ready\n"), nullptr, 20s);
  EXPECT_EQ(testing_support::parse_door_report(got.substr(std::min(got.size(), got.find("pid ")))).drop_line(18), "1")
      << got;
  real.send(w::frame(w::BINARY, "k"));
  EXPECT_TRUE(contains(door_ended(serve, "Real"), "status 107"));
}

TEST(ServeWeb, TheCallerPastTheLastNodeGetsTheBusyScreenAndACloseToTryAgainLater) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--ws", "127.0.0.1:0", "--max-nodes", "1"}, {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  w::Client first, second;
  ASSERT_TRUE(call(serve, first, "quellix"));
  first.send(w::frame(w::BINARY, "One\r"));
  ASSERT_TRUE(contains(first.data_until(until_text("ready\n")), "ready\n"));
  ASSERT_TRUE(call(serve, second, "quellix"));
  w::Frame closed;
  const std::string said = second.data_until([](const std::string&) { return false; }, &closed, 10s);
  EXPECT_EQ(said, "\r\nSorry, all nodes are in use. Please call again later.\r\n");
  EXPECT_EQ(closed.close_code(), 1013);
  EXPECT_TRUE(second.closed_by_peer(5s));
  EXPECT_TRUE(contains(serve.log_until("all nodes are in use"), "ws: all nodes are in use"));
  first.send(w::frame(w::BINARY, "k"));
  EXPECT_TRUE(contains(door_ended(serve, "One"), "status 107"));
}

TEST(ServeWeb, TwoHundredBrowserCallersInQuellixAtOnceEachEndCleanlyAndTheServersMemoryStaysBounded) {
  constexpr int CALLERS = 200;
  testing_support::raise_descriptor_limit(4096);
  // Under AddressSanitizer freed memory waits in a quarantine, which would
  // show as growth.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--ws", "127.0.0.1:0", "--max-nodes", std::to_string(CALLERS)}, QUELLIX,
                     {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=1"}});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  const long before = testing_support::resident_kb(serve.process().pid);
  std::vector<std::unique_ptr<w::Client>> callers;
  long most = before;
  // All of them asked for their name at once, then all named.
  for (int i = 0; i < CALLERS; ++i) {
    callers.push_back(std::make_unique<w::Client>());
    ASSERT_TRUE(call(serve, *callers.back(), "quellix")) << i << serve.process().errors.substr(0, 2000);
    callers.back()->send(w::frame(w::TEXT, "size 80 25"));
    serve.drain();
  }
  for (int i = 0; i < CALLERS; ++i) {
    EXPECT_TRUE(contains(callers[i]->data_until(until_text(PROMPT)), PROMPT)) << i;
    serve.drain();
  }
  most = std::max(most, testing_support::resident_kb(serve.process().pid));
  for (int i = 0; i < CALLERS; ++i) callers[i]->send(w::frame(w::BINARY, "Caller " + std::to_string(i) + "\r"));
  for (int i = 0; i < CALLERS; ++i) {
    const std::string notice = testing_support::quellix_notice("Caller " + std::to_string(i), "Quellix Door Server");
    EXPECT_TRUE(contains(callers[i]->data_until(until_text(notice), nullptr, 30s), notice)) << i;
    serve.drain();
  }
  most = std::max(most, testing_support::resident_kb(serve.process().pid));
  for (int i = 0; i < CALLERS; ++i) callers[i]->send(w::frame(w::BINARY, std::string(1, static_cast<char>('a' + i % 26))));
  for (int i = 0; i < CALLERS; ++i) {
    w::Frame closed;
    callers[i]->data_until([](const std::string&) { return false; }, &closed, 30s);
    EXPECT_EQ(closed.close_code(), 1000) << i;
    EXPECT_EQ(closed.payload.substr(2), "the door has ended") << i;
    serve.drain();
  }
  EXPECT_TRUE(serve.wait_count("door ended: ", CALLERS, 30s));
  for (int i = 0; i < CALLERS; ++i) {
    const std::string line = "(\"Caller " + std::to_string(i) + "\") status " + std::to_string('a' + i % 26) + " after";
    EXPECT_TRUE(contains(serve.process().errors, line)) << line;
  }
  // What the callers cost the server while they name themselves: their
  // buffers and WebSockets, well under the 64 KiB message a caller may send
  // each (about 11 KiB; some 50 under AddressSanitizer).
  EXPECT_LT((most - before) / CALLERS, 64) << "kB a caller; " << before << " kB before, " << most << " at the most";
  std::printf("server resident: %ld kB before, %ld kB at the most, %ld kB after\n", before, most,
              testing_support::resident_kb(serve.process().pid));
}

}  // namespace
