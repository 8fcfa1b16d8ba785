// quellix-serve in front of doors built on the kit, as a door server for
// boards runs them: every rlogin caller gets a Quellix of their own, which
// greets them by name with their board and ends with the key they type;
// and a board tag's callers share a data folder no other board's see.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/serve_caller.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing_support::ends_with;
using testing_support::QUELLIX_GOODBYE;
using testing_support::QUELLIX_NOTICE_END;
using testing_support::quellix_notice;
using testing_support::receive_all;
using testing_support::receive_until;
using testing_support::rlogin_call;
using testing_support::rlogin_handshake;
using testing_support::ServeProcess;

const std::vector<std::string> QUELLIX = {QUELLIX_BINARY_DIR "/quellix",
                                          QUELLIX_SOURCE_DIR "/examples/systemd/server/quellix.cfg"};

// The servers here are told to listen on port 0, where the system picks a free port, so the number
// has to be asked of serve for each call. The test owns the descriptor returned and closes it.
int call(ServeProcess& serve, const std::string& client, const std::string& server) {
  return testing_support::rlogin_gateway_call(serve.port("rlogin"), client, server);
}

std::string notice_of(int fd) { return receive_until(fd, ends_with(QUELLIX_NOTICE_END), 30s); }

// The key typed ends the door: the caller's screen is reset, the line hung
// up, and the log has the key as the door's status.
void type_key_and_see_the_end(ServeProcess& serve, int fd, char key, const std::string& handle) {
  // MSG_NOSIGNAL turns a line already closed at the other end into a failed send; without it
  // SIGPIPE would end the whole test program. A failed ASSERT leaves this helper only, and the
  // test that called it goes on.
  ASSERT_EQ(::send(fd, &key, 1, MSG_NOSIGNAL), 1);
  EXPECT_TRUE(ends_with(QUELLIX_GOODBYE)(receive_until(fd, ends_with(QUELLIX_GOODBYE), 20s))) << handle;
  EXPECT_EQ(receive_all(fd, 5s), "") << handle << ": hung up";
  const std::string line = "\"" + handle + "\") status " + std::to_string(static_cast<unsigned char>(key)) + " after";
  // The log is awaited by a regular expression but searched for plain text, so the parentheses get
  // a backslash for the first use only. For Bob Stone and the key z the text is "Bob Stone")
  // status 122 after. Other signs with a meaning in expressions are not escaped, so handles have
  // to do without them.
  EXPECT_NE(serve.log_until(std::regex_replace(line, std::regex("[()]"), "\\$&")).find(line), std::string::npos)
      << serve.process().errors;
}

TEST(ServeQuellix, ThreeRloginCallersEachSeeTheirOwnNameAndBoardAndEndWithTheirKey) {
  ServeProcess serve(QUELLIX_BINARY_DIR,
                     {"--rlogin", "127.0.0.1:0", "--max-nodes", "3", "--board", "NOB=Night Owl BBS", "--board-name",
                      "Door Server"},
                     QUELLIX);
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  struct Caller {
    std::string client, server, name, board;
    char key;
  };
  // Each row shows one rule. NOB has a --board name, so its caller sees Night Owl BBS; OWL has
  // none and stands for itself; without a tag, --board-name is used. A tag in the client field
  // makes the rest of that field the name, so Ann Lee wins over lord; otherwise the server field
  // names the caller, and jsmith and s3cret must not show in the notice.
  const std::vector<Caller> callers = {
      {"jsmith", "[NOB]John Smith", "John Smith", "Night Owl BBS", 'x'},
      {"[OWL]Ann Lee", "lord", "Ann Lee", "OWL", 'y'},
      {"s3cret", "Bob Stone", "Bob Stone", "Door Server", 'z'},
  };
  std::vector<int> fds;
  for (const auto& c : callers) {
    fds.push_back(call(serve, c.client, c.server));
    ASSERT_GE(fds.back(), 0) << serve.process().errors;
  }
  for (std::size_t i = 0; i < callers.size(); ++i) {
    EXPECT_EQ(notice_of(fds[i]), quellix_notice(callers[i].name, callers[i].board)) << serve.process().errors;
  }
  for (std::size_t i = 0; i < callers.size(); ++i) {
    type_key_and_see_the_end(serve, fds[i], callers[i].key, callers[i].name);
    close(fds[i]);
  }
}

TEST(ServeQuellix, ATelnetCallerNamesThemselvesAndTheDoorSpeaksTelnetOnTheLine) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--telnet", "127.0.0.1:0", "--charset", "cp437"}, QUELLIX);
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  const int fd = testing_support::connect_to("127.0.0.1:" + std::to_string(serve.port("telnet")));
  ASSERT_GE(fd, 0);
  receive_until(fd, ends_with("\xfe Please enter your name: "), 10s);
  // The s suffix takes the length from the literal, so the NUL that telnet sends after Enter's CR
  // is kept: 13 bytes. A string made from a plain literal would stop before it.
  const std::string name = "Dana Scully\r\0"s;
  ASSERT_EQ(::send(fd, name.data(), name.size(), MSG_NOSIGNAL), static_cast<ssize_t>(name.size()));
  const std::string got = notice_of(fd);
  EXPECT_NE(got.find(quellix_notice("Dana Scully", "Quellix Door Server")), std::string::npos) << got;
  // A window-size report is the client's, not a key: only the key after it
  // ends the door.
  const std::string naws = "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s;
  // The report gives 0x0050 = 80 columns and 0x0019 = 25 rows between IAC SB NAWS and IAC SE. Had
  // the door taken one of its nine bytes for a key, the status in the log would not be 107, the k
  // sent next.
  ASSERT_EQ(::send(fd, naws.data(), naws.size(), MSG_NOSIGNAL), static_cast<ssize_t>(naws.size()));
  type_key_and_see_the_end(serve, fd, 'k', "Dana Scully");
  close(fd);
}

TEST(ServeQuellix, TheCallerPastTheLastNodeGetsTheInUseScreen) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "2"}, QUELLIX);
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  std::vector<int> in;
  for (const char* name : {"One", "Two"}) {
    in.push_back(call(serve, "", name));
    EXPECT_EQ(notice_of(in.back()), quellix_notice(name, "Quellix Door Server"));
  }
  const int third = rlogin_call(serve.port("rlogin"), rlogin_handshake("", "Three", "ansi"));
  EXPECT_EQ(receive_all(third, 10s), "\r\nSorry, all nodes are in use. Please call again later.\r\n");
  close(third);
  // This returns only after looking for the door's end in the log, so the first node is free
  // before the fourth caller rings; calling sooner could meet the in-use screen.
  type_key_and_see_the_end(serve, in[0], 'a', "One");
  const int fourth = call(serve, "", "Four");
  EXPECT_EQ(notice_of(fourth), quellix_notice("Four", "Quellix Door Server")) << "on the node the first left";
  type_key_and_see_the_end(serve, fourth, 'b', "Four");
  type_key_and_see_the_end(serve, in[1], 'c', "Two");
  close(fourth);
  close(in[1]);
  close(in[0]);
}

TEST(ServeQuellix, HostileHandshakesLeaveTheOnlyNodeToARealCaller) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "1"}, QUELLIX);
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  // Comparing with an empty list prints whatever entries come back. With one node, a handshake
  // that held on to it would give the real caller the in-use screen instead of the notice.
  EXPECT_EQ(testing_support::send_hostile_handshakes(serve), std::vector<std::string>{});
  const int real = call(serve, "", "Real Caller");
  EXPECT_EQ(notice_of(real), quellix_notice("Real Caller", "Quellix Door Server"));
  type_key_and_see_the_end(serve, real, 'r', "Real Caller");
  close(real);
}

TEST(ServeQuellix, TwoHundredCallersAtOnceAreEachServedAndEachEndCleanly) {
  constexpr int CALLERS = 200;
  // Raised before the server is started, since a child process inherits its parent's limits and
  // both ends hold a descriptor for each of the 200 lines.
  testing_support::raise_descriptor_limit(4096);
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", std::to_string(CALLERS)}, QUELLIX);
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  std::vector<int> fds;
  for (int i = 0; i < CALLERS; ++i) {
    fds.push_back(call(serve, "", "Caller " + std::to_string(i)));
    ASSERT_GE(fds.back(), 0) << "caller " << i << "\n" << serve.process().errors.substr(0, 4000);
    serve.drain();
  }
  for (int i = 0; i < CALLERS; ++i) {
    EXPECT_EQ(notice_of(fds[i]), quellix_notice("Caller " + std::to_string(i), "Quellix Door Server")) << i;
    serve.drain();
  }
  // The keys go out in a loop of their own so that the doors end together.
  // type_key_and_see_the_end would wait for one door's log line before typing the next key.
  for (int i = 0; i < CALLERS; ++i) {
    const char key = static_cast<char>('a' + i % 26);
    ASSERT_EQ(::send(fds[i], &key, 1, MSG_NOSIGNAL), 1);
  }
  for (int i = 0; i < CALLERS; ++i) {
    EXPECT_TRUE(ends_with(QUELLIX_GOODBYE)(receive_until(fds[i], ends_with(QUELLIX_GOODBYE), 30s))) << i;
    EXPECT_EQ(receive_all(fds[i], 10s), "") << i;
    close(fds[i]);
    serve.drain();
  }
  EXPECT_TRUE(serve.wait_count("door ended: ", CALLERS, 30s));
  for (int i = 0; i < CALLERS; ++i) {
    // The quotes and parentheses around the name keep caller 1 from matching caller 10 or 100.
    // Caller 27 typed b, as 27 % 26 is 1, and so has status 98.
    const std::string line = "(\"Caller " + std::to_string(i) + "\") status " + std::to_string('a' + i % 26) + " after";
    EXPECT_NE(serve.process().errors.find(line), std::string::npos) << line;
  }
}

TEST(ServeQuellix, SigkillOfTheServerEndsEveryQuellixAndHangsUpItsCaller) {
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "3"}, QUELLIX);
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  std::vector<int> fds;
  for (const char* name : {"Ann", "Bob", "Cy"}) {
    fds.push_back(call(serve, "", name));
    EXPECT_EQ(notice_of(fds.back()), quellix_notice(name, "Quellix Door Server"));
  }
  ASSERT_TRUE(serve.wait_count("caller connected: ", 3, 10s));
  const std::string log = serve.process().errors;
  std::vector<pid_t> doors;
  const std::regex pid("caller connected: [^\\n]* pid ([0-9]+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), pid); it != std::sregex_iterator(); ++it) {
    doors.push_back(std::stoi((*it)[1].str()));
  }
  // Each caller was sent the notice before the next one called, so the log lines are in calling
  // order and doors[i] is the Quellix of fds[i].
  ASSERT_EQ(doors.size(), 3u) << log;
  // SIGKILL cannot be caught, so the server has no chance to end its doors; each has to end by
  // itself.
  kill(serve.process().pid, SIGKILL);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Each Quellix sees its parent go, resets its caller's screen and hangs up.
    EXPECT_TRUE(ends_with(QUELLIX_GOODBYE)(receive_until(fds[i], ends_with(QUELLIX_GOODBYE), 10s))) << i;
    EXPECT_EQ(receive_all(fds[i], 10s), "") << i;
    // The doors are the server's children, not the test's, so waitpid cannot wait for them and the
    // check goes by process id.
    EXPECT_TRUE(testing_support::ends_within(doors[i], 5s)) << "Quellix " << doors[i];
    close(fds[i]);
  }
}

TEST(ServeNodes, EachBoardTagHasAWorldOfItsOwn) {
  const std::string data = testing::TempDir() + "serve_tags_" + std::to_string(getpid());
  ServeProcess serve(QUELLIX_BINARY_DIR, {"--rlogin", "127.0.0.1:0", "--max-nodes", "3", "--data-folder", data},
                     {QUELLIX_BINARY_DIR "/tests/nodes_test_door", QUELLIX.back()});
  ASSERT_TRUE(serve.ok()) << serve.process().errors;
  struct Caller {
    std::string server_field;
    int fd = -1;
    std::string said;
  };
  std::vector<Caller> callers = {{"[NOB]Ann", -1, ""}, {"[NOB]Bob", -1, ""}, {"[OWL]Cy", -1, ""}};
  for (std::size_t i = 0; i < callers.size(); ++i) {
    callers[i].fd = call(serve, "", callers[i].server_field);
    // Waiting for each door's ready line before the next call fixes the numbering: the callers get
    // nodes 1, 2 and 3 in the order of the list.
    const std::string ready = "node " + std::to_string(i + 1) + " ready";
    callers[i].said = receive_until(callers[i].fd, [&](const std::string& s) { return s.find(ready) != std::string::npos; }, 30s);
    ASSERT_NE(callers[i].said.find(ready), std::string::npos) << callers[i].said << serve.process().errors;
  }
  const auto who = [&](Caller& c) {
    ::send(c.fd, "who\r", 4, MSG_NOSIGNAL);
    return receive_until(c.fd, [](const std::string& s) { return s.find("end") != std::string::npos; }, 30s);
  };
  // Node numbers run across the whole server while the list of callers is kept per board, so Cy is
  // alone on OWL and still has node 3.
  const std::string nob = who(callers[0]);
  EXPECT_NE(nob.find("who 1 Ann"), std::string::npos) << nob;
  EXPECT_NE(nob.find("who 2 Bob"), std::string::npos) << nob;
  EXPECT_EQ(nob.find("Cy"), std::string::npos) << "another board's caller: " << nob;
  const std::string owl = who(callers[2]);
  EXPECT_NE(owl.find("who 3 Cy"), std::string::npos) << owl;
  EXPECT_EQ(owl.find("Ann"), std::string::npos) << owl;
  for (auto& c : callers) {
    ::send(c.fd, "quit\r", 5, MSG_NOSIGNAL);
    // A condition that never holds reads on until the line closes or 20 seconds pass, which
    // collects everything the door says after quit.
    EXPECT_EQ(receive_until(c.fd, [](const std::string&) { return false; }, 20s).find("ready"), std::string::npos);
    close(c.fd);
  }
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
}

}  // namespace
