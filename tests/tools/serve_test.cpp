// quellix-serve's pieces that decide what a caller gets: the rlogin
// handshake, who the caller is, the name a telnet caller types, the drop
// file, and the options of the command line and the configuration file.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/serve/caller.h"
#include "tools/serve/drop_file.h"
#include "tools/serve/name_prompt.h"
#include "tools/serve/rlogin.h"
#include "tools/serve/settings.h"

namespace {

using serve::RloginHandshake;

// Builds the bytes an rlogin client opens with: a NUL, then client user, server user and terminal,
// each closed by a NUL. With "a", "b" and "ansi" that is 1 + 2 + 2 + 5 = 10 bytes. The NULs are
// added as characters, because a string literal holding just a NUL would be taken as empty.
std::string handshake(const std::string& client, const std::string& server, const std::string& terminal) {
  return std::string(1, '\0') + client + '\0' + server + '\0' + terminal + '\0';
}

struct HandshakeCase {
  const char* what;
  std::string bytes;
  RloginHandshake::State state;
  const char* why;  // the start of the reason, when refused
};

TEST(RloginHandshake, ReadsItsFieldsOrRefusesHostileBytes) {
  // 512 bytes is the longest field allowed: the cases use it as it is, accepted, and with more
  // bytes behind it, refused.
  const std::string field512(512, 'x');
  const std::vector<HandshakeCase> cases = {
      {"plain", handshake("john", "[NOB]john", "ansi/38400"), RloginHandshake::State::Done, ""},
      {"fields of exactly 512 bytes", handshake(field512, field512, field512), RloginHandshake::State::Done, ""},
      {"empty fields", handshake("", "", ""), RloginHandshake::State::Done, ""},
      {"not begun", std::string(1, '\0') + "john", RloginHandshake::State::Reading, ""},
      {"no opening NUL", "john\0", RloginHandshake::State::Refused, "the handshake does not start with NUL"},
      {"text with no NUL at all", "GET / HTTP/1.0\r\n\r\n", RloginHandshake::State::Refused, "the handshake does not"},
      {"client field over 512", handshake(field512 + "y", "x", "ansi"), RloginHandshake::State::Refused,
       "a handshake field is over 512 bytes"},
      {"terminal field over 512", handshake("a", "b", field512 + "/9600"), RloginHandshake::State::Refused,
       "a handshake field is over 512 bytes"},
      {"NUL-less flood after the opening", std::string(1, '\0') + std::string(4000, 'a'),
       RloginHandshake::State::Refused, "a handshake field is over 512 bytes"},
      {"garbage after it", handshake("a", "b", "ansi/9600") + "rm -rf /\r", RloginHandshake::State::Refused,
       "bytes follow the handshake"},
  };
  for (const auto& c : cases) {
    // Whole, and a byte at a time: the pieces a network makes do not matter,
    // except for bytes after the last NUL, which only a whole read shows.
    RloginHandshake whole;
    EXPECT_EQ(whole.feed(c.bytes.data(), c.bytes.size()), c.state) << c.what;
    // rfind with position 0 tests for a prefix, so a reason may go on after the part given in the
    // table. The empty string of the accepted cases matches any reason.
    EXPECT_EQ(whole.why().rfind(c.why, 0), 0u) << c.what << ": " << whole.why();
    if (std::string(c.what) == "garbage after it") continue;
    RloginHandshake pieces;
    for (char b : c.bytes) pieces.feed(&b, 1);
    EXPECT_EQ(pieces.state(), c.state) << c.what << " byte by byte";
  }
  // Done says nothing about the fields, so one handshake is read back in full. The tag stays in
  // the server field and the speed in the terminal field; taking them apart is left to
  // caller_from_handshake.
  RloginHandshake h;
  const std::string bytes = handshake("john", "[NOB]John Smith", "ansi/38400");
  h.feed(bytes.data(), bytes.size());
  EXPECT_EQ(h.fields().client_user, "john");
  EXPECT_EQ(h.fields().server_user, "[NOB]John Smith");
  EXPECT_EQ(h.fields().terminal, "ansi/38400");
}

struct CallerCase {
  const char* what;
  serve::RloginFields fields;
  bool ok;
  std::string tag, handle, terminal;
  bool client_field = false;  // --handle-field client
};

TEST(CallerFromHandshake, TagAndHandleFromEitherField) {
  // A field with a tag gives the name, whichever field it is. Without a tag the server field does,
  // or the client field when client_field is set, and an empty server field gives way to the
  // client's. A tag with nothing after it takes the name from the other field: "john" and "[NOB]"
  // give tag NOB, handle john. The terminal type is cut at its slash, so ansi/38400 gives ansi. A
  // name that is not UTF-8 is read as code page 437: 0x94 becomes the two bytes c3 b6.
  const std::vector<CallerCase> cases = {
      {"tag in the server field", {"john", "[NOB]John Smith", "ansi/38400"}, true, "NOB", "John Smith", "ansi"},
      {"tag in the client field", {"[NOB]John Smith", "lord", "xterm/9600"}, true, "NOB", "John Smith", "xterm"},
      {"tagged field without a handle", {"john", "[NOB]", "ansi"}, true, "NOB", "john", "ansi"},
      {"no tag: the server field, not a password in the client's", {"s3cret", "john", "ansi"}, true, "", "john",
       "ansi"},
      {"no tag, only the client field", {"john", "", ""}, true, "", "john", ""},
      {"no tag, the client field asked for", {"john", "s3cret", "ansi"}, true, "", "john", "ansi", true},
      {"the tag wins over the field asked for", {"s3cret", "[NOB]john", "ansi"}, true, "NOB", "john", "ansi", true},
      {"spaces trimmed", {"  John  ", "", "ansi"}, true, "", "John", "ansi"},
      {"UTF-8 kept", {"J\xc3\xb6rg", "", "ansi"}, true, "", "J\xc3\xb6rg", "ansi"},
      {"code page 437 made UTF-8", {"J\x94rg", "", "ansi"}, true, "", "J\xc3\xb6rg", "ansi"},
      {"no name at all", {"", "", "ansi"}, false, "", "", ""},
      {"only spaces", {"   ", "", "ansi"}, false, "", "", ""},
      {"a line end in the name", {"john\r\nBBSDEV", "", "ansi"}, false, "", "", ""},
      {"an escape in the name", {"\x1b[2Jjohn", "", "ansi"}, false, "", "", ""},
      {"a C1 control in the name", {"jo\xc2\x9bhn", "", "ansi"}, false, "", "", ""},
      {"a tag that climbs folders", {"john", "[..]john", "ansi"}, false, "", "", ""},
      {"a tag with a slash", {"john", "[a/b]john", "ansi"}, false, "", "", ""},
      {"an unclosed tag", {"john", "[NOB john", "ansi"}, false, "", "", ""},
      {"an empty tag", {"john", "[]john", "ansi"}, false, "", "", ""},
      {"a tag of 33 characters", {"john", "[" + std::string(33, 'T') + "]john", "ansi"}, false, "", "", ""},
      {"a terminal type with spaces", {"john", "", "vt100 x/9600"}, false, "", "", ""},
      {"a speed that is not a number", {"john", "", "ansi/fast"}, false, "", "", ""},
  };
  for (const auto& c : cases) {
    serve::Caller caller;
    std::string why;
    EXPECT_EQ(serve::caller_from_handshake(c.fields, c.client_field, caller, why), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(caller.tag, c.tag) << c.what;
    EXPECT_EQ(caller.handle, c.handle) << c.what;
    EXPECT_EQ(caller.terminal, c.terminal) << c.what;
  }
}

TEST(CallerFromHandshake, UserKeyIsStableAndOnlyTheSameCallerSharesIt) {
  const auto key = [](const char* listener, const char* tag, const char* handle) {
    serve::Caller c;
    c.listener = listener;
    c.tag = tag;
    c.handle = handle;
    return serve::user_key(c);
  };
  const std::string john = key("rlogin", "NOB", "John Smith");
  // 64 lower-case hex digits, that is 32 bytes.
  EXPECT_EQ(john.size(), 64u);
  EXPECT_EQ(john.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(key("rlogin", "NOB", "John Smith"), john);
  EXPECT_EQ(key("rlogin", "NOB", "JOHN smith"), john) << "a handle's letters in any case";
  EXPECT_NE(key("rlogin", "OWL", "John Smith"), john) << "another board's John";
  EXPECT_NE(key("telnet", "NOB", "John Smith"), john) << "a name typed at a telnet prompt";
  // Joined without a mark, both pairs would read NOBJohn Smith and two callers would share one
  // key, so the key has to depend on where the tag ends.
  EXPECT_NE(key("rlogin", "NO", "BJohn Smith"), key("rlogin", "NOB", "John Smith")) << "the tag's end moved";
  // Saved games hang on it: the same caller keeps the same key from one
  // version of the server to the next.
  EXPECT_EQ(john, "ba9b91d40177217d8ec8e275220c125ddb4b8c1e0e23fc2b251bae051edc2267");
}

// Letter case does not matter, and a UTF-8 mark beats the ansi at the front: ansi-utf8 gives UTF-8
// while ANSI-BBS gives IBM437. A type that settles neither, such as xterm, gives an empty string
// instead of a guess.
TEST(CallerFromHandshake, CharsetOnlyFromTerminalTypesThatNameOne) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"ansi", "IBM437"},  {"ANSI-BBS", "IBM437"},   {"syncterm", "IBM437"}, {"pcansi", "IBM437"},
      {"xterm", ""},       {"xterm-256color", ""},   {"vt100", ""},          {"", ""},
      {"linux-utf8", "UTF-8"}, {"xterm.UTF-8", "UTF-8"}, {"ansi-utf8", "UTF-8"},
  };
  for (const auto& [terminal, charset] : cases) EXPECT_EQ(serve::charset_of_terminal(terminal), charset) << terminal;
}

struct PromptCase {
  const char* what;
  std::string keys;
  bool utf8;
  bool done;
  std::string line, echo;
};

TEST(NamePrompt, EditsTheLineAndAsksAgainWhenItIsEmpty) {
  const std::string prompt = serve::NamePrompt::prompt(false);
  EXPECT_EQ(prompt, "\xfe Please enter your name: ");
  EXPECT_EQ(serve::NamePrompt::prompt(true), "\xe2\x96\xa0 Please enter your name: ");
  // Rubbing out a character echoes backspace, space, backspace: step back, blank the cell, step
  // back again. In the Backspace and DEL case the x goes and then the y, which leaves Jhn. With
  // UTF-8 on, one DEL takes both bytes of c3 b6 but echoes the sequence once, since the character
  // fills one cell. Keys that change nothing, such as Backspace on an empty line or a letter past
  // 80 bytes, echo nothing.
  const std::vector<PromptCase> cases = {
      {"a name and Enter", "John\r", false, true, "John", "John\r\n"},
      {"line feed ends it too", "John\n", false, true, "John", "John\r\n"},
      {"Enter on an empty line asks again", "\rJo\r", false, true, "Jo", "\r\n" + prompt + "Jo\r\n"},
      {"spaces alone ask again", "  \rX\r", false, true, "X", "  \r\n" + prompt + "X\r\n"},
      {"Backspace and DEL", "Jx\bhy\x7fn\r", false, true, "Jhn", "Jx\b \bhy\b \bn\r\n"},
      {"Backspace on nothing", "\b\bA\r", false, true, "A", "A\r\n"},
      {"a UTF-8 character goes as a whole", "J\xc3\xb6\x7f" "o\r", true, true, "Jo", "J\xc3\xb6\b \bo\r\n"},
      {"arrow keys dropped", "J\x1b[Do\x1bOA\r", false, true, "JoA", "JoA\r\n"},
      {"control bytes dropped", "J\x01o\x07\r", false, true, "Jo", "Jo\r\n"},
      {"not ended", "John", false, false, "John", "John"},
      {"cut at 80 bytes", std::string(90, 'a') + "\r", false, true, std::string(80, 'a'), std::string(80, 'a') + "\r\n"},
  };
  for (const auto& c : cases) {
    serve::NamePrompt p;
    std::string echo;
    bool done = false;
    // key() stands before the || so that it is called for each byte even after a line has ended,
    // while an earlier true is kept. The unsigned char keeps bytes such as 0xC3 positive.
    for (unsigned char k : c.keys) done = p.key(k, c.utf8, echo) || done;
    EXPECT_EQ(done, c.done) << c.what;
    EXPECT_EQ(p.line(), c.line) << c.what;
    EXPECT_EQ(echo, c.echo) << c.what;
  }
}

TEST(BbsdevDrop, NineteenLinesEachEndingInCrLf) {
  serve::BbsdevDrop d;
  d.comm_parameter = "3";
  d.alias = "J\xc3\xb6rg";
  d.user_key = "k";
  d.columns = 132;
  d.rows = 50;
  d.logoff = serve::rfc3339_utc(1788033600);
  d.charset = "UTF-8";
  d.board = "Night Owl";
  d.sysop = "Sam";
  d.node = 7;
  // The lines carry no labels, so a value is known by its place: the tenth, empty here, still gets
  // its CRLF, or the ones after it would move up. Lines not set above, such as en, come from
  // defaults.
  EXPECT_EQ(serve::bbsdev_text(d),
            "1.0\r\nsocket\r\n3\r\nJ\xc3\xb6rg\r\nk\r\n132\r\n50\r\nY\r\nN\r\n\r\n2026-08-29T20:00:00Z\r\nUTF-8\r\n"
            "en\r\nquellix-serve\r\nNight Owl\r\nSam\r\n10\r\n7\r\nN\r\n");
}

TEST(ServeSettings, FileThenCommandLineWhichWins) {
  const std::string file = testing::TempDir() + "serve_settings.conf";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# a door server\n"
               "rlogin = 127.0.0.1:5513\n"
               "max-nodes = 8\n"
               "  minutes = 0.5  \n"
               "allow = NOB, OWL\n"
               "board = NOB=Night Owl BBS\n"
               "board-name = The Server # not a comment\n"
               "door = /usr/bin/quellix \"/etc/quellix/my door.cfg\"\n",
               f);
    std::fclose(f);
  }
  // max-nodes and allow are set both here and in the file, to see which side wins. Everything
  // after -- is the door's command, so x is the door's argument and not the server's.
  std::vector<std::string> args = {"quellix-serve", "--config", file, "--max-nodes", "2", "--allow", "ABC",
                                   "--", "./door", "x"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  serve::CommandLine line;
  std::string error;
  ASSERT_TRUE(serve::parse_command_line(static_cast<int>(argv.size()), argv.data(), line, error)) << error;
  serve::Settings s;
  ASSERT_TRUE(serve::load_settings(line, s, error)) << error;
  EXPECT_EQ(s.rlogin, "127.0.0.1:5513");
  EXPECT_EQ(s.max_nodes, 2) << "the command line wins";
  EXPECT_EQ(s.seconds_allowed, 30);
  EXPECT_EQ(s.allow_tags, (std::vector<std::string>{"ABC"})) << "a list on the command line replaces the file's";
  // The value has an equals sign of its own: the first one on the line ends the option's name, the
  // second splits the tag from the board's name.
  EXPECT_EQ(s.boards["NOB"], "Night Owl BBS");
  // A # starts a comment at the head of a line, as in the file's first, but inside a value it is
  // kept.
  EXPECT_EQ(s.board_name, "The Server # not a comment");
  EXPECT_EQ(s.door, (std::vector<std::string>{"./door", "x"}));
  // Without a door on the command line, the file's.
  serve::CommandLine no_door = line;
  // s still holds the door of the first load, so this also shows that loading replaces the command
  // and does not add to it. The quoted path keeps its space and stays one argument.
  no_door.door.clear();
  ASSERT_TRUE(serve::load_settings(no_door, s, error)) << error;
  EXPECT_EQ(s.door, (std::vector<std::string>{"/usr/bin/quellix", "/etc/quellix/my door.cfg"}));
  std::remove(file.c_str());
}

TEST(ServeSettings, TheShippedConfigurationIsRead) {
  std::ifstream in(QUELLIX_SOURCE_DIR "/examples/systemd/server/serve.conf");
  std::stringstream text;
  text << in.rdbuf();
  serve::Settings s;
  std::string error;
  ASSERT_TRUE(serve::apply_config_text(s, text.str(), "serve.conf", error)) << error;
  EXPECT_EQ(s.rlogin, "127.0.0.1:5513");
  EXPECT_EQ(s.door, (std::vector<std::string>{"/usr/bin/quellix", "/usr/share/quellix/server/quellix.cfg"}));
}

TEST(ServeSettings, BadValuesAreRefusedNamingTheOptionOrLine) {
  // Many of these sit just past a limit or leave a part out. A prefix of 33 is more than the 32
  // bits of an IPv4 address, 70000 is above the last port, 65535, and an IPv6 address with a port
  // but no brackets leaves open where the address ends; the bracketed form is accepted further
  // down.
  const std::vector<std::pair<std::string, std::string>> options = {
      {"max-nodes", "0"},       {"max-nodes", "8x"},       {"minutes", "-1"},     {"minutes", "1.2345"},
      {"rlogin", "host:"},      {"rlogin", "::1:513"},     {"rlogin", "70000"},   {"charset", "latin1"},
      {"level", "admin"},       {"board", "=Name"},        {"board", "NOB"},      {"sysop", " "},
      {"board-name", "A\r\nB"}, {"allow-from", "10.0.0.0/33"}, {"allow-from", "nowhere"}, {"setenv", "NOEQUALS"},
      {"door", "\"unclosed"},   {"no-such", "x"},          {"ws", "70000"},       {"ws-name", "A\r\nB"},
  };
  for (const auto& [name, value] : options) {
    serve::Settings s;
    std::string error;
    EXPECT_FALSE(serve::apply_option(s, name, value, error)) << name << " = " << value;
    EXPECT_NE(error.find(name == "no-such" ? "unknown option" : name), std::string::npos) << error;
  }
  serve::Settings s;
  std::string error;
  // The empty second line is counted, so the number in the message is the one an editor shows.
  EXPECT_FALSE(serve::apply_config_text(s, "rlogin = 513\n\nmax-nodes = many\n", "serve.conf", error));
  EXPECT_EQ(error.rfind("serve.conf line 3: max-nodes", 0), 0u) << error;
  EXPECT_FALSE(serve::apply_config_text(s, "config = other.conf\n", "serve.conf", error));
  EXPECT_EQ(error.rfind("serve.conf line 1:", 0), 0u) << error;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"rlogin", "513"}, {"rlogin", "[::1]:513"}, {"telnet", "localhost:0"}, {"level", "cosysop"},
           {"minutes", "0"}, {"allow-from", "127.0.0.0/8, ::1"}}) {
    EXPECT_TRUE(serve::apply_option(s, name, value, error)) << name << " = " << value << ": " << error;
  }
}

TEST(ServeSettings, AllowFromMatchesTheNetworkBits) {
  serve::Network n;
  ASSERT_TRUE(serve::parse_network("192.168.4.0/22", n));
  // A /22 compares the first 22 bits, so the third byte counts with its upper six: 7 & 252 = 4
  // matches the network's 4, while 8 & 252 = 8 does not. Third bytes 4 to 7 are therefore inside.
  const std::uint8_t inside[] = {192, 168, 7, 200}, outside[] = {192, 168, 8, 1};
  EXPECT_TRUE(n.holds(AF_INET, inside));
  EXPECT_FALSE(n.holds(AF_INET, outside));
  // inside has 4 bytes, so the family must settle this before an IPv6 comparison of 16 bytes is
  // begun.
  EXPECT_FALSE(n.holds(AF_INET6, inside)) << "another family";
  // Without a prefix length the whole address must match, so a last byte of 2 in place of 1 is
  // enough to be outside. n is used again, so parsing must replace the earlier network.
  ASSERT_TRUE(serve::parse_network("::1", n));
  std::uint8_t loopback6[16] = {};
  loopback6[15] = 1;
  EXPECT_TRUE(n.holds(AF_INET6, loopback6));
  loopback6[15] = 2;
  EXPECT_FALSE(n.holds(AF_INET6, loopback6));
}

}  // namespace
