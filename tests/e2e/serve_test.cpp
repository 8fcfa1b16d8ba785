// quellix-serve run as a sysop runs it, with a test door that tells each
// caller what the server started it with: nodes, drop files, the line,
// hostile handshakes, time limits, reloads, and the server going away.
#include <signal.h>
#include <sys/resource.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/filters/charset_probe.h"
#include "tests/support/serve_caller.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing_support::DoorReport;
using testing_support::read_door_report;
using testing_support::receive_all;
using testing_support::receive_until;
using testing_support::rlogin_call;
using testing_support::rlogin_handshake;
using testing_support::rlogin_window;
using testing_support::ServeProcess;

const std::string TEST_DOOR = QUELLIX_BINARY_DIR "/tests/serve_test_door";

std::string host_probe() { return host::PROBE; }

// Returns nothing because ASSERT needs a void function. A failure is recorded and ends this helper
// only, so the test carries on with its next step.
void send_text(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// The log line of the end of the door of the caller with `handle`, waited
// for.
std::string door_ended(ServeProcess& serve, const std::string& handle) {
  // For the handle one this matches a line such as door ended: node 1 (... "one") status 120 after
  // ..., up to its newline, so a line that has only half arrived is not taken. The handle goes
  // into the expression as it is and must hold no signs with a meaning there.
  const std::string pattern = "door ended: node [0-9]+ \\([^\\n]*\"" + handle + "\"\\) [^\\n]*\\n";
  const std::string log = serve.log_until(pattern, 20s);
  std::smatch m;
  // The match refers to the characters of log, so the text is copied out while log still exists.
  // If the line never came the result is empty, and the searches the tests make in it then fail.
  return std::regex_search(log, m, std::regex(pattern)) ? m.str() : "";
}

TEST(Serve, ThreeRloginCallersGetTheirOwnNodeDropFileAndLine) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "3", "--board-name", "Door Server"},
                     {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  // The first three strings are what the caller sends: the handshake, then a window size and an
  // answer to the character-set question, either of which may be empty. The other five are what
  // the drop file must say.
  struct Call {
    std::string handshake, window, answer;
    std::string alias, board, columns, rows, charset;
  };
  // rlogin_window takes rows first, so (50, 132) is expected as 132 columns and 50 rows. Ann sends
  // no window size and gets 80 by 24; her terminal answers with column 2, meaning the mark took
  // one column, which is UTF-8. Bob leaves the server field empty, so the client field names him,
  // and without a tag he gets the board name of the server.
  const std::vector<Call> calls = {
      {rlogin_handshake("jsmith", "[NOB]John Smith", "ansi/38400"), rlogin_window(50, 132), "", "John Smith", "NOB",
       "132", "50", "IBM437"},
      // xterm names no character set: the server asks the terminal.
      {rlogin_handshake("[OWL]Ann", "lord", "xterm-256color/9600"), "", "\x1b[7;2R", "Ann", "OWL", "80", "24",
       "UTF-8"},
      {rlogin_handshake("bob", "", "syncterm/115200"), rlogin_window(25, 80), "", "bob", "Door Server", "80", "25",
       "IBM437"},
  };
  std::vector<int> callers;
  std::vector<DoorReport> reports;
  for (const auto& call : calls) {
    const int fd = rlogin_call(serve.port("rlogin"), call.handshake);
    ASSERT_GE(fd, 0) << serve.process().errors;
    send_text(fd, call.window + call.answer);
    callers.push_back(fd);
    reports.push_back(read_door_report(fd));
    ASSERT_TRUE(reports.back().whole()) << reports.back().text << serve.process().errors;
  }
  std::set<std::string> keys, folders;
  const std::time_t now = std::time(nullptr);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const DoorReport& r = reports[i];
    SCOPED_TRACE(calls[i].alias);
    ASSERT_EQ(r.drop.size(), 19u) << r.text;
    EXPECT_EQ(r.drop_line(1), "1.0");
    EXPECT_EQ(r.drop_line(2), "socket");
    EXPECT_EQ(r.drop_line(3), "3");
    EXPECT_EQ(r.drop_line(4), calls[i].alias);
    EXPECT_EQ(r.drop_line(6), calls[i].columns);
    EXPECT_EQ(r.drop_line(7), calls[i].rows);
    EXPECT_EQ(r.drop_line(12), calls[i].charset);
    EXPECT_EQ(r.drop_line(15), calls[i].board);
    EXPECT_EQ(r.drop_line(18), std::to_string(i + 1)) << "the lowest free node";
    // An hour from now, in UTC.
    std::tm when{};
    ASSERT_NE(strptime(r.drop_line(11).c_str(), "%Y-%m-%dT%H:%M:%SZ", &when), nullptr) << r.drop_line(11);
    // timegm reads the fields as UTC, where mktime would shift them by the local time zone. The 30
    // seconds allow for the time between the start of each door and the moment now was taken.
    EXPECT_NEAR(static_cast<double>(timegm(&when) - now), 3600, 30);
    keys.insert(r.drop_line(5));
    // Only the caller's line and the standard three cross into the door.
    EXPECT_EQ(r.fact("fds"), "0 1 2 3");
    EXPECT_EQ(r.fact("line"), "socket blocking");
    EXPECT_EQ(r.fact("DOORKIT_DOOR32_LINE"), "rlogin");
    EXPECT_EQ(r.fact("cwd"), serve.folder());
    folders.insert(std::filesystem::path(r.fact("BBSDEV_DRP")).parent_path().string());
    struct stat st{};
    ASSERT_EQ(stat(folders.rbegin()->c_str(), &st), 0);
  }
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(folders.size(), 3u);
  for (const std::string& folder : folders) {
    struct stat st{};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file-type bits and leaves the permissions: the owner may do everything,
    // the group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  // The pid in the server's line is compared with the one the door reported about itself, which
  // ties the log to the process that really served the caller.
  EXPECT_NE(serve.log_until("node 1 pid").find("rlogin tag NOB handle \"John Smith\" node 1 pid " + reports[0].fact("pid")),
            std::string::npos);
  EXPECT_NE(serve.log_until("node 1: test door").find("node 1: test door says hello"), std::string::npos)
      << "the door's own lines, under its node";
  for (std::size_t i = 0; i < callers.size(); ++i) {
    // The callers type a, b and c, so the doors end with status 97, 98 and 99 and a line given to
    // the wrong door would show in the log.
    send_text(callers[i], std::string(1, static_cast<char>('a' + i)));
    EXPECT_NE(door_ended(serve, calls[i].alias).find("node " + std::to_string(i + 1) + " "), std::string::npos);
    EXPECT_NE(door_ended(serve, calls[i].alias).find("status " + std::to_string('a' + i)), std::string::npos)
        << serve.process().errors;
    EXPECT_EQ(receive_all(callers[i], 2s), "");
    close(callers[i]);
  }
  for (const std::string& folder : folders) EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

TEST(Serve, CallerPastTheLastNodeGetsTheBusyScreenAndAFreedNodeIsReused) {
  const std::string busy_file = testing::TempDir() + "serve_busy_" + std::to_string(getpid()) + ".ans";
  // The stream is a temporary that is closed at the end of the statement, so the file is complete
  // before the server starts. The screen starts with an escape sequence, and the caller must get
  // the file byte for byte.
  std::ofstream(busy_file, std::ios::binary) << "\x1b[2JNo free node, call back soon.\r\n";
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "2", "--busy-screen", busy_file},
                     {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  std::vector<int> in;
  for (const char* name : {"one", "two"}) {
    in.push_back(rlogin_call(serve.port("rlogin"), rlogin_handshake(name, "", "ansi")));
    ASSERT_TRUE(read_door_report(in.back()).whole());
  }
  const int third = rlogin_call(serve.port("rlogin"), rlogin_handshake("three", "", "ansi"));
  ASSERT_GE(third, 0);
  EXPECT_EQ(receive_all(third, 10s), "\x1b[2JNo free node, call back soon.\r\n") << "then the line is closed";
  close(third);
  EXPECT_NE(serve.log_until("all nodes are in use").find("rlogin handle \"three\": all nodes are in use"),
            std::string::npos);
  send_text(in[0], "x");
  // The end has to be in the log before the fourth call; until then both nodes may still count as
  // taken. The fourth caller must then get node 1, the one just left.
  ASSERT_FALSE(door_ended(serve, "one").empty());
  const int fourth = rlogin_call(serve.port("rlogin"), rlogin_handshake("four", "", "ansi"));
  const DoorReport r = read_door_report(fourth);
  EXPECT_EQ(r.drop_line(18), "1") << r.text;
  close(fourth);
  close(in[1]);
  std::remove(busy_file.c_str());
}

TEST(Serve, HostileHandshakesAreClosedWithALogLineAndUseNoNode) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "1"}, {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  EXPECT_EQ(testing_support::send_hostile_handshakes(serve), std::vector<std::string>{});
  const int real = rlogin_call(serve.port("rlogin"), rlogin_handshake("real", "", "ansi"));
  // The door starts on node 1 only if none of the refused handshakes still holds it, since the
  // server was given a single node.
  EXPECT_EQ(read_door_report(real).drop_line(18), "1") << "the one node is still free";
  close(real);
}

TEST(Serve, AThousandUnfinishedHandshakesDoNotKeepOutARealCaller) {
  // The test itself holds a descriptor for each of the 1,000 connections, besides the real
  // caller's line and those for the server, so it stops here if the limit cannot be raised far
  // enough.
  ASSERT_GE(testing_support::raise_descriptor_limit(4096), 1100u) << "this test needs 1,100 descriptors";
  // A limit below the flood too, so that the oldest of them are dropped.
  for (const char* pending : {"1024", "300"}) {
    SCOPED_TRACE(std::string("max-pending ") + pending);
    ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "1", "--max-pending", pending},
                       {TEST_DOOR});
    ASSERT_TRUE(serve.ok()) << serve.process().errors;
    std::vector<int> flood;
    for (int i = 0; i < 1000; ++i) {
      const int fd = testing_support::connect_to("127.0.0.1:" + std::to_string(serve.port("rlogin")));
      ASSERT_GE(fd, 0) << "connection " << i;
      // An rlogin handshake is a NUL and then three strings, each ended by a NUL. These five bytes
      // stop inside the first string, so the server can neither accept nor refuse the caller yet.
      send_text(fd, std::string(1, '\0') + "half");
      flood.push_back(fd);
      serve.drain();
    }
    // The clock starts once the flood is connected, so what is measured is the real caller's wait
    // and not the time taken to open 1,000 lines.
    const auto start = std::chrono::steady_clock::now();
    const int real = rlogin_call(serve.port("rlogin"), rlogin_handshake("real", "", "ansi"));
    ASSERT_GE(real, 0) << serve.process().errors.substr(0, 2000);
    const DoorReport r = read_door_report(real);
    EXPECT_EQ(r.drop_line(4), "real") << r.text;
    // Served before any of the flood timed out, so it took no wait for them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);
    close(real);
    for (int fd : flood) close(fd);
    if (std::string(pending) == "300") {
      // With room for 300, the first 300 connections of the flood fit and each of the remaining
      // 700 puts one over the limit, hence 700 log lines. With 1024 the whole flood fits, so the
      // count is not made there.
      EXPECT_TRUE(serve.wait_count("handshakes are unfinished", 700, 10s));
    }
  }
}

// What a telnet caller's client gets before the prompt: the options, then
// the character-set question.
std::string telnet_until(int fd, const std::string& tail) {
  return receive_until(fd, testing_support::ends_with(tail), 10s);
}

TEST(Serve, TelnetCallerTypesANameAndWhatFollowsItIsTheDoors) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--telnet", "127.0.0.1:0"}, {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  const int fd = testing_support::connect_to("127.0.0.1:" + std::to_string(serve.port("telnet")));
  ASSERT_GE(fd, 0);
  // No character set was given on the command line, so the opening ends with the cursor position
  // request ESC [6n, and the name is asked for only after the terminal has answered.
  const std::string opening = telnet_until(fd, "\x1b[6n");
  EXPECT_NE(opening.find("\xff\xfb\x01"), std::string::npos) << "WILL ECHO";
  EXPECT_NE(opening.find("\xff\xfd\x1f"), std::string::npos) << "DO NAWS";
  // The client's window size, and its terminal's answer: code page 437.
  send_text(fd, "\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0\x1b[3;3R"s);
  // Before the prompt the server goes back to the left edge, blanks two columns and restores the
  // cursor, which removes the mark of the question. The literal is split before the 8 because a
  // hex escape takes every hex digit that follows, and \x1b8 would be read as one number.
  EXPECT_TRUE(testing_support::ends_with("\r  \x1b[u\x1b" "8\xfe Please enter your name: ")(
      telnet_until(fd, "\xfe Please enter your name: ")));
  // Enter on nothing asks again; the name is typed with a mistake; the key
  // after Enter is typed at once and belongs to the door.
  send_text(fd, "\r\0"s);
  // The line break before the prompt tells this second prompt from the first, so the name is typed
  // only once the empty answer has been turned down.
  telnet_until(fd, "\r\n\xfe Please enter your name: ");
  send_text(fd, "Jx\x7fim\r\0q"s);
  // The echo shows the correction: DEL is answered with backspace, space, backspace, which wipes
  // the x, and im follows. The q sent in the same write must not be echoed here.
  EXPECT_EQ(telnet_until(fd, "\r\n"), "Jx\b \bim\r\n");
  const DoorReport r = read_door_report(fd);
  ASSERT_TRUE(r.whole()) << r.text;
  EXPECT_EQ(r.drop_line(4), "Jim");
  // The client reported 0x0064 = 100 columns and 0x001e = 30 rows before it was asked for a name,
  // and the server has to keep them for the drop file.
  EXPECT_EQ(r.drop_line(6), "100");
  EXPECT_EQ(r.drop_line(7), "30");
  EXPECT_EQ(r.drop_line(12), "IBM437");
  EXPECT_EQ(r.fact("DOORKIT_DOOR32_LINE"), "telnet");
  // Status 113 is q, so the key read together with the name was handed on, and the NUL after Enter
  // was not taken for a key.
  EXPECT_NE(door_ended(serve, "Jim").find("status " + std::to_string('q')), std::string::npos) << serve.process().errors;
  close(fd);
}

TEST(Serve, TelnetListenerWithAFixedIdentityAsksNothing) {
  ServeProcess serve(QUELLIX_BINARY_DIR,
                     {"--telnet", "127.0.0.1:0", "--telnet-name", "Guest Caller", "--charset", "utf8"}, {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  const int fd = testing_support::connect_to("127.0.0.1:" + std::to_string(serve.port("telnet")));
  // The test sends nothing before it reads, so a report can arrive only if the server waits for
  // neither a name nor a terminal's answer.
  const DoorReport r = read_door_report(fd);
  EXPECT_EQ(r.drop_line(4), "Guest Caller") << r.text;
  EXPECT_EQ(r.drop_line(12), "UTF-8");
  EXPECT_EQ(r.text.find("Please enter your name"), std::string::npos);
  close(fd);
}

struct Question {
  const char* what;
  std::string reply;
  const char* charset;
  int status;  // the door's exit status: the first byte that reached it
};

TEST(Serve, TheCharacterSetQuestionAndItsAnswerNeverReachTheDoor) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "4"}, {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  // The column in the answer shows how wide the mark was drawn: 2 means one column and UTF-8, 3
  // means two columns and code page 437. The k in the same write has to be the first byte the door
  // sees, status 107. The z is no answer at all, so code page 437 is assumed and the z itself goes
  // to the door. The first field is also the caller's handle, by which the log line is found, so
  // it must differ in each row.
  const std::vector<Question> cases = {
      {"UTF-8: one column", "\x1b[12;2Rk", "UTF-8", 'k'},
      {"code page 437: two columns", "\x1b[12;3Rk", "IBM437", 'k'},
      {"a window size, then the answer", rlogin_window(30, 90) + "\x1b[1;2Rk", "UTF-8", 'k'},
      {"a key instead of an answer", "z", "IBM437", 'z'},
  };
  std::vector<int> fds;
  for (const auto& c : cases) {
    fds.push_back(rlogin_call(serve.port("rlogin"), rlogin_handshake(c.what, "", "vt100/9600")));
    ASSERT_GE(fds.back(), 0);
    // The reply is held back until the question has arrived whole; the comparison also shows that
    // nothing else is sent to the caller before it.
    EXPECT_EQ(receive_until(fds.back(), testing_support::ends_with(host_probe()), 5s), host_probe()) << c.what;
    send_text(fds.back(), c.reply);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DoorReport r = read_door_report(fds[i]);
    EXPECT_EQ(r.drop_line(12), cases[i].charset) << cases[i].what << r.text;
    EXPECT_EQ(r.text.rfind("\r  \x1b[u\x1b" "8", 0), 0u) << "the question's mark erased: " << cases[i].what;
    EXPECT_NE(door_ended(serve, cases[i].what).find("status " + std::to_string(cases[i].status)), std::string::npos)
        << cases[i].what << "\n" << serve.process().errors;
    close(fds[i]);
  }
}

// What systemd would hear on NOTIFY_SOCKET: a datagram socket of the test's.
struct Notifications {
  std::string path = testing::TempDir() + "notify_" + std::to_string(getpid());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  Notifications() {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    // bind fails if the path already exists, so a socket file left behind has to go first.
    unlink(path.c_str());
    // A failed bind is passed on as a descriptor of -1, which the test checks before it starts the
    // server.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fd = -1;
  }
  ~Notifications() {
    close(fd);
    unlink(path.c_str());
  }
  // Gives one message for each call, because a datagram socket keeps messages apart however
  // closely they follow each other. After 10 seconds without one the result is empty, so a missing
  // message fails the comparison instead of blocking the test.
  std::string next() {
    pollfd p{fd, POLLIN, 0};
    char text[512];
    if (poll(&p, 1, 10000) != 1) return "";
    const ssize_t n = recv(fd, text, sizeof text, 0);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
  }
};

TEST(Serve, SighupReloadsTheConfigurationWithoutDroppingCallers) {
  const std::string config = testing::TempDir() + "serve_reload_" + std::to_string(getpid()) + ".conf";
  std::ofstream(config) << "rlogin = 127.0.0.1:0\nmax-nodes = 1\nboard-name = Before\n";
  // Has to be bound before the server starts; a datagram sent to a path with no socket is lost,
  // and the first READY=1 with it.
  Notifications systemd;
  ASSERT_GE(systemd.fd, 0);
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--config", config}, {TEST_DOOR}, {{"NOTIFY_SOCKET", systemd.path}});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  EXPECT_EQ(systemd.next().rfind("READY=1", 0), 0u) << "once it listens";
  const int first = rlogin_call(serve.port("rlogin"), rlogin_handshake("first", "", "ansi"));
  EXPECT_EQ(read_door_report(first).drop_line(15), "Before");
  std::ofstream(config) << "rlogin = 127.0.0.1:0\nmax-nodes = 2\nboard-name = After\n";
  kill(serve.process().pid, SIGHUP);
  // Waiting for this line keeps the second caller from being served under the old settings, where
  // the one node is taken by the first caller.
  ASSERT_NE(serve.log_until("configuration reloaded").find("configuration reloaded: 2 nodes"), std::string::npos);
  EXPECT_EQ(systemd.next(), "RELOADING=1");
  EXPECT_EQ(systemd.next(), "READY=1");
  const int second = rlogin_call(serve.port("rlogin"), rlogin_handshake("second", "", "ansi"));
  const DoorReport r = read_door_report(second);
  EXPECT_EQ(r.drop_line(15), "After") << r.text;
  // The first caller still holds node 1, so node 2 exists only if the new max-nodes is in force.
  EXPECT_EQ(r.drop_line(18), "2");
  // A broken file changes nothing.
  std::ofstream(config) << "rlogin = 127.0.0.1:0\nmax-nodes = lots\n";
  kill(serve.process().pid, SIGHUP);
  EXPECT_NE(serve.log_until("reload failed").find("line 2: max-nodes"), std::string::npos) << serve.process().errors;
  // The first caller's door ran through both reloads.
  send_text(first, "1");
  EXPECT_NE(door_ended(serve, "first").find("status 49"), std::string::npos) << serve.process().errors;
  send_text(second, "2");
  EXPECT_NE(door_ended(serve, "second").find("status 50"), std::string::npos);
  close(first);
  close(second);
  std::remove(config.c_str());
}

TEST(Serve, DoorPastItsTimeGetsSigtermThenSigkill) {
  // 0.05 minutes are 3 seconds and the margin takes nothing off, so the limit is reached soon
  // after the report. The environment setting makes the test door hang.
  ServeProcess serve(QUELLIX_BINARY_DIR,
                     {"--rlogin", "127.0.0.1:0", "--minutes", "0.05", "--margin", "0", "--setenv", "SERVE_TEST_DOOR=hang"},
                     {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  const int fd = rlogin_call(serve.port("rlogin"), rlogin_handshake("sleepy", "", "ansi"));
  const DoorReport r = read_door_report(fd);
  ASSERT_TRUE(r.whole()) << r.text;
  const std::string ended = door_ended(serve, "sleepy");
  EXPECT_NE(ended.find("signal 9"), std::string::npos) << serve.process().errors;
  const std::string log = serve.process().errors;
  // find gives its largest value for text that is not there, so a missing SIGTERM line fails this
  // comparison as well as one in the wrong order.
  EXPECT_LT(log.find("node 1 gets SIGTERM"), log.find("node 1 gets SIGKILL")) << log;
  EXPECT_TRUE(testing_support::ends_within(std::stoi(r.fact("pid")), 5s));
  close(fd);
}

TEST(Serve, SigkillOfTheServerEndsEveryDoor) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "3"}, {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  std::vector<int> fds;
  std::vector<pid_t> doors;
  for (const char* name : {"a", "b", "c"}) {
    fds.push_back(rlogin_call(serve.port("rlogin"), rlogin_handshake(name, "", "ansi")));
    const DoorReport r = read_door_report(fds.back());
    ASSERT_TRUE(r.whole()) << r.text;
    doors.push_back(std::stoi(r.fact("pid")));
  }
  kill(serve.process().pid, SIGKILL);
  // 128 + 9 = 137 stands for an end by SIGKILL. Waiting for it first makes sure the server is gone
  // before the doors are looked at.
  EXPECT_EQ(serve.process().wait_exit(), 128 + SIGKILL);
  for (std::size_t i = 0; i < doors.size(); ++i) {
    // The door's end closes its caller's line.
    EXPECT_EQ(receive_all(fds[i], 10s), "");
    EXPECT_TRUE(testing_support::ends_within(doors[i], 5s)) << "door " << doors[i];
    close(fds[i]);
  }
}

TEST(Serve, SigtermEndsEveryDoorAndRemovesTheirFolders) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "2"}, {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  std::vector<int> fds;
  std::vector<std::string> folders;
  for (const char* name : {"a", "b"}) {
    fds.push_back(rlogin_call(serve.port("rlogin"), rlogin_handshake(name, "", "ansi")));
    // The folder's name is known only from the door's own report, so it has to be noted while the
    // door runs; after SIGTERM there is nobody left to ask.
    folders.push_back(std::filesystem::path(read_door_report(fds.back()).fact("BBSDEV_DRP")).parent_path());
  }
  kill(serve.process().pid, SIGTERM);
  // Status 0 shows that the server handled the signal and finished in its own time; being killed
  // by it would give 128 + 15 = 143. The folders must be gone by the time it has ended.
  EXPECT_EQ(serve.process().wait_exit(), 0);
  serve.wait_count("door ended: ", 2, 1s);
  EXPECT_EQ(serve.log_count("door ended: node [12] [^\\n]*signal 15 "), 2) << serve.process().errors;
  for (const auto& folder : folders) EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  for (int fd : fds) close(fd);
}

TEST(Serve, TagsGetDataFoldersOfTheirOwnAndAllowListsRefuseTheRest) {
  const std::string data = testing::TempDir() + "serve_data_" + std::to_string(getpid());
  ServeProcess serve(QUELLIX_BINARY_DIR,
                     {"--rlogin", "127.0.0.1:0", "--max-nodes", "4", "--data-folder", data, "--allow", "NOB,OWL"},
                     {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  for (const char* tag : {"NOB", "OWL"}) {
    const int fd = rlogin_call(serve.port("rlogin"), rlogin_handshake("x", std::string("[") + tag + "]Ann", "ansi"));
    const DoorReport r = read_door_report(fd);
    EXPECT_EQ(r.fact("DOORKIT_DATA_FOLDER"), data + "/" + tag) << r.text;
    struct stat st{};
    EXPECT_EQ(stat((data + "/" + tag).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    close(fd);
  }
  // Both handshakes are well formed, so the refusal comes from the list alone. The caller gets no
  // text, and the reason is found only in the log.
  for (const auto& [server_field, why] : std::vector<std::pair<std::string, std::string>>{
           {"[XYZ]Ann", "the board tag XYZ is not allowed"}, {"Ann", "callers without a board tag are not allowed"}}) {
    const int fd = testing_support::connect_to("127.0.0.1:" + std::to_string(serve.port("rlogin")));
    send_text(fd, rlogin_handshake("x", server_field, "ansi"));
    EXPECT_EQ(receive_all(fd, 10s), "") << server_field;
    EXPECT_NE(serve.log_until(why).find(why), std::string::npos);
    close(fd);
  }
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  // Addresses: a caller from outside the list is closed before it says a word.
  ServeProcess fenced(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--allow-from", "10.0.0.0/8"}, {TEST_DOOR});
  ASSERT_TRUE(fenced.ok()) << fenced.process().errors;
  const int fd = testing_support::connect_to("127.0.0.1:" + std::to_string(fenced.port("rlogin")));
  EXPECT_EQ(receive_all(fd, 10s), "");
  EXPECT_NE(fenced.log_until("not allowed").find("rlogin: the address is not allowed"), std::string::npos);
  close(fd);
}

TEST(Serve, ADoorThatCannotRunIsLoggedAndItsCallerLetGo) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0"}, {"/nonexistent/door", "x.cfg"});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  const int fd = rlogin_call(serve.port("rlogin"), rlogin_handshake("ann", "", "ansi"));
  EXPECT_EQ(receive_all(fd, 10s), "");
  // 127 is the status shells use for a command that cannot be started. The caller has a node by
  // then, which is why the log can give the reason under node 1.
  EXPECT_NE(door_ended(serve, "ann").find("status 127"), std::string::npos);
  EXPECT_NE(serve.process().errors.find("node 1: cannot run /nonexistent/door: No such file or directory"),
            std::string::npos)
      << serve.process().errors;
  close(fd);
}

TEST(Serve, ListenersBeyondLoopbackNeedPublic) {
  for (const char* listener : {"--rlogin", "--telnet"}) {
    // Started as a plain process and not through ServeProcess, because the server is expected to
    // refuse and exit with status 1 instead of listening.
    testing_support::Door server(QUELLIX_BINARY_DIR "/quellix-serve", {listener, "0.0.0.0:0", "--", TEST_DOOR}, {},
                                 testing::TempDir());
    EXPECT_EQ(server.wait_exit(), 1) << listener;
    EXPECT_NE(server.read_error_until("--public").find("0.0.0.0:0 is not a loopback address"), std::string::npos)
        << server.errors;
  }
}

TEST(Serve, TwoHundredRloginCallersAtOnceAreEachServedAndEachEndCleanly) {
  constexpr int CALLERS = 200;
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", std::to_string(CALLERS)},
                     {TEST_DOOR});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  std::vector<int> fds;
  for (int i = 0; i < CALLERS; ++i) {
    const int fd = testing_support::connect_to("127.0.0.1:" + std::to_string(serve.port("rlogin")));
    ASSERT_GE(fd, 0);
    // The seven tags T0 to T6 are shared out by i % 7, so caller 9 gets T2. The server field holds
    // a tag and no name, so the caller's name comes from the client field.
    send_text(fd, rlogin_handshake("caller" + std::to_string(i), "[T" + std::to_string(i % 7) + "]", "ansi"));
    fds.push_back(fd);
  }
  std::set<std::string> nodes;
  for (int i = 0; i < CALLERS; ++i) {
    const DoorReport r = read_door_report(fds[i], 60s);
    ASSERT_TRUE(r.whole()) << "caller " << i << ": " << r.text;
    EXPECT_EQ(r.drop_line(4), "caller" + std::to_string(i));
    // The calls arrive together, so which node a caller gets is not fixed. The set is compared by
    // size: 200 different numbers mean no node was given out twice.
    nodes.insert(r.drop_line(18));
    serve.drain();
  }
  EXPECT_EQ(nodes.size(), static_cast<std::size_t>(CALLERS)) << "each on a node of its own";
  for (int i = 0; i < CALLERS; ++i) send_text(fds[i], std::string(1, static_cast<char>('A' + i % 26)));
  serve.wait_count("door ended: ", CALLERS, 60s);
  // The keys run from A to Z, 65 to 90, and the expression takes just that range: 65 to 69, 70 to
  // 89, and 90. The lines are closed only after the count, so that the doors end by their key and
  // not because the caller hung up.
  EXPECT_EQ(serve.log_count("door ended: node [0-9]+ [^\\n]*status (6[5-9]|[78][0-9]|90) after"), CALLERS)
      << serve.process().errors.substr(0, 4000);
  for (int fd : fds) close(fd);
}

}  // namespace
