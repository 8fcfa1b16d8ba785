// The real door binaries over real TCP lines, ended the hard ways: the
// caller hangs up at chosen moments (during the RIPscrip query, in the middle
// of output, at a More prompt, in line input, in chat, at seeded random
// moments) and the door is sent SIGTERM, SIGHUP and SIGINT while it waits.
//
// Every time the door must end with status 0 within 1.5 s, having run its
// exit procedure exactly once, leave the sysop's terminal sane and leave no
// process behind. The exit procedure's evidence:
//  - it pauses one second before it closes the port, so an end between 1.0
//    and 1.5 s after the event means it ran once: not at all would be
//    quicker, twice would take two seconds;
//  - a caller still on the line receives its clear screen and light grey
//    exactly once, as the last bytes before the line closes;
//  - the sysop's screen is left blank, the cursor home.
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Door;
using testing_support::Environment;
using testing_support::PtySession;
using Clock = std::chrono::steady_clock;

const std::string QUELLIX = QUELLIX_BINARY_DIR "/quellix";
const std::string FAULT_DOOR = QUELLIX_BINARY_DIR "/tests/fault_door";
const std::string& GOODBYE = testing_support::QUELLIX_GOODBYE;
const std::string GOODBYE_WITHOUT_ANSI = "\f";  // a form feed, and no colour
const std::string RIP_QUERY = "\x1b[!\b \b\b \b\b \b";
const std::string MORE_PROMPT = "<N>onstop or <ENTER> for more? ";
const std::string F10 = "\x1b[21~";

enum class Program { quellix, fault_door };
enum class Emulation { ansi, rip, no_ansi };  // no_ansi: a caller without colour, so chat is line mode
enum class Moment {
  before_caller,  // the door listens, nobody has called yet
  at_once,        // as soon as the line is up: start-up and the notice
  rip_query,      // the RIPscrip query is out, the door waits for an answer
  notice_wait,    // the notice is shown, KZGETCH waits
  mid_file,       // a page of a large file is on its way
  more_prompt,
  line_input,     // KZGETS has two characters
  line_chat,      // the sysop pressed F10, line-mode chat
  split_chat,     // the sysop pressed F10, split-screen chat
  random,         // a seeded delay after the caller connects
};
enum class Event { hang_up, sigterm, sighup, sigint, hang_up_then_sysop_key, random };
// What a caller still on the line sees of the exit procedure.
enum class Goodbye { none_expected, once_at_end, none, at_most_once };

struct Scenario {
  const char* name;
  Program program;
  Emulation emulation;
  bool sysop_terminal;  // the door draws the sysop's screen in a pty
  Moment moment;
  Event event;
  bool exit_procedure;  // armed when the event comes
  Goodbye goodbye;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One folder per scenario: DOOR.SYS, the configuration, the files to show.
struct Folder {
  std::string path;
  explicit Folder(const std::string& name) {
    path = testing::TempDir() + "fault_" + std::to_string(getpid()) + "_" + name;
    std::string command = "rm -rf '" + path + "' && mkdir -p '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

std::string prepare(const Folder& folder, Emulation emulation) {
  std::string door_sys = read_file(QUELLIX_SOURCE_DIR "/examples/remote/DOOR.SYS");
  if (emulation == Emulation::no_ansi) {
    const auto at = door_sys.find("\nGR\r");
    if (at != std::string::npos) door_sys.replace(at + 1, 2, "NG");
  }
  std::ofstream(folder.path + "/DOOR.SYS", std::ios::binary) << door_sys;
  const char* type = emulation == Emulation::rip ? "RIP" : "ANSI";
  const std::string config = folder.path + "/door.cfg";
  std::ofstream(config, std::ios::binary) << "GAP\r\n" << folder.path << "\r\nQuellix Test BBS\r\nSam Sysop\r\n0\r\n0\r\n"
                                          << type << "\r\n";
  // Short lines for the prompts; one long first page for output that is
  // still on its way when the caller goes.
  std::ofstream small(folder.path + "/small.txt", std::ios::binary);
  for (int i = 1; i <= 30; ++i) small << "Line " << i << " of the bulletin\r\n";
  std::ofstream large(folder.path + "/large.txt", std::ios::binary);
  const std::string filler(8000, 'x');
  for (int i = 1; i <= 30; ++i) large << "Line " << i << ' ' << filler << "\r\n";
  return config;
}

// The door and its caller, with the sysop's pty pumped while the test waits
// on the line (a door whose terminal is not read stops drawing).
class Session {
 public:
  Session(const Scenario& s, const std::string& config, const std::string& folder) {
    const std::string program = s.program == Program::quellix ? QUELLIX : FAULT_DOOR;
    const std::string file = folder + (s.moment == Moment::mid_file ? "/large.txt" : "/small.txt");
    const Environment env = {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"FAULT_DOOR_FILE", file}};
    if (s.sysop_terminal) {
      Environment with_screen = env;
      with_screen.push_back({"DOORKIT_SCREEN", "terminal"});
      sysop = PtySession::run(program, {config}, with_screen);
    } else {
      headless = std::make_unique<Door>(program, std::vector<std::string>{config}, env, folder);
    }
  }
  ~Session() {
    if (caller >= 0) close(caller);
  }
  bool started() const { return sysop || (headless && headless->pid > 0); }
  pid_t pid() const { return sysop ? sysop->pid() : headless->pid; }

  bool wait_listening() {
    const std::string pattern = "waiting for a caller on [0-9.]+:[0-9]+\r?\n";
    if (headless) return std::regex_search(headless->read_error_until(pattern), std::regex(pattern));
    return sysop->wait_until([&] { return std::regex_search(sysop->output(), std::regex(pattern)); });
  }
  bool call() {
    caller = testing_support::connect_to_listening_door(sysop ? sysop->output() : headless->errors);
    return caller >= 0;
  }
  void pump(std::chrono::milliseconds ms) {
    if (sysop) {
      sysop->pump(ms);
    } else {
      std::this_thread::sleep_for(ms);
    }
  }
  // Reads the caller's line until `done` holds or `timeout` passes.
  bool receive_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout = 6s) {
    const auto end = Clock::now() + timeout;
    while (!done(received)) {
      if (Clock::now() >= end || read_line(2) == Read::closed) return done(received);
    }
    return true;
  }
  bool receive_text(const std::string& text, std::chrono::milliseconds timeout = 6s) {
    const std::size_t from = received.size();
    return receive_until([&](const std::string& r) { return r.find(text, from) != std::string::npos; }, timeout);
  }
  void hang_up() {
    close(caller);
    caller = -1;
  }
  // Until the door's process has ended: the time it ended (nullopt after
  // `timeout`). Reads the line and the pty meanwhile.
  std::optional<Clock::time_point> wait_ended(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (testing_support::process_ended(pid())) return Clock::now();
      if (caller >= 0) read_line(1);
      if (sysop) sysop->pump(1ms);
      if (caller < 0 && !sysop) std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }
  // Reaps the door once it has ended; the caller's line is read to its end.
  testing_support::ExitStatus reap() {
    if (caller >= 0) {
      while (read_line(200) == Read::data) {
      }
    }
    if (sysop) {
      auto status = sysop->wait_exit(2s);
      return status ? *status : testing_support::ExitStatus{};
    }
    const int code = headless->wait_exit(2s);
    testing_support::ExitStatus status;
    status.exited = code >= 0 && code < 128;
    status.code = code;
    return status;
  }

  std::unique_ptr<PtySession> sysop;
  std::unique_ptr<Door> headless;
  int caller = -1;
  std::string received;

 private:
  enum class Read { data, nothing, closed };
  Read read_line(int ms) {
    if (sysop) sysop->pump(0ms);
    pollfd p{caller, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return Read::nothing;
    char buffer[65536];
    const ssize_t n = ::read(caller, buffer, sizeof buffer);
    if (n <= 0) return Read::closed;
    received.append(buffer, static_cast<std::size_t>(n));
    return Read::data;
  }
};

// Processes whose parent is this test, so a door's leftover child (which is
// handed to us as the subreaper) shows up here.
std::vector<pid_t> children_of_this_test() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(close_paren + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == getpid()) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool reach(Session& session, const Scenario& s, std::chrono::milliseconds random_delay) {
  if (!session.wait_listening()) return false;
  if (s.moment == Moment::before_caller) return true;
  if (!session.call()) return false;
  switch (s.moment) {
    case Moment::before_caller:
    case Moment::at_once:
      return true;
    case Moment::rip_query:
      return session.receive_text(RIP_QUERY);
    case Moment::notice_wait:
      return session.receive_text("...");
    case Moment::mid_file:
      return session.receive_until([](const std::string& r) { return r.size() >= 65536; });
    case Moment::more_prompt:
      return session.receive_text(MORE_PROMPT);
    case Moment::line_input:
      if (!session.receive_text(MORE_PROMPT)) return false;
      EXPECT_EQ(write(session.caller, "N", 1), 1);
      if (!session.receive_text("Your answer: ")) return false;
      EXPECT_EQ(write(session.caller, "ab", 2), 2);
      return session.receive_text("ab");
    case Moment::line_chat:
    case Moment::split_chat:
      if (!session.receive_text("...")) return false;
      session.sysop->write(F10);
      return session.receive_text(s.moment == Moment::line_chat ? "Chat mode entered" : " Chat Mode ");
    case Moment::random:
      session.receive_until([](const std::string&) { return false; }, random_delay);
      return true;
  }
  return false;
}

// From the moment on: the event, then the door's end and what it left.
void run_event(Session& session, const Scenario& s, Event event, std::chrono::milliseconds random_delay) {
  ASSERT_TRUE(reach(session, s, random_delay)) << "received: " << session.received;

  if (session.sysop) {
    // The blank screen at the end must be the exit procedure's, not one
    // that never showed the door.
    EXPECT_TRUE(session.sysop->wait_until([&] { return !session.sysop->screen_text().empty(); }));
  }
  const std::size_t before_event = session.received.size();
  auto event_time = Clock::now();
  switch (event) {
    case Event::hang_up:
      session.hang_up();
      break;
    case Event::sigterm:
    case Event::sighup:
    case Event::sigint:
      kill(session.pid(), event == Event::sigterm ? SIGTERM : event == Event::sighup ? SIGHUP : SIGINT);
      break;
    case Event::hang_up_then_sysop_key:
      // Split-screen chat looks at carrier only when it reads a key, as the
      // DOS door did: the door stays until the sysop types.
      session.hang_up();
      EXPECT_FALSE(session.wait_ended(500ms)) << "split-screen chat ended without a key";
      session.sysop->write("x");
      event_time = Clock::now();
      break;
    case Event::random:
      break;
  }

  const auto ended = session.wait_ended(5s);
  ASSERT_TRUE(ended) << "the door still runs 5 s after the event";
  const double seconds = std::chrono::duration<double>(*ended - event_time).count();
  if (s.exit_procedure) {
    EXPECT_GE(seconds, 1.0) << "ended before the exit procedure's pause";
    EXPECT_LE(seconds, 1.5);
  } else {
    EXPECT_LT(seconds, 1.0) << "an exit procedure ran before it was armed";
  }

  const auto status = session.reap();
  EXPECT_TRUE(status.exited) << "signal " << status.signal << " code " << status.code;
  EXPECT_EQ(status.code, 0);

  if (session.caller >= 0 || event != Event::hang_up) {
    const std::string after = session.received.substr(before_event);
    const std::string& goodbye = s.emulation == Emulation::no_ansi ? GOODBYE_WITHOUT_ANSI : GOODBYE;
    const std::size_t goodbyes = count(after, goodbye);
    switch (s.goodbye) {
      case Goodbye::once_at_end:
        EXPECT_EQ(goodbyes, 1u);
        EXPECT_TRUE(testing_support::ends_with(goodbye)(after))
            << "last bytes: " << testing::PrintToString(after.substr(after.size() > 40 ? after.size() - 40 : 0));
        break;
      case Goodbye::none:
        EXPECT_EQ(goodbyes, 0u);
        break;
      case Goodbye::at_most_once:
        EXPECT_LE(goodbyes, 1u);
        if (goodbyes == 1) {
          EXPECT_TRUE(testing_support::ends_with(goodbye)(after));
        }
        break;
      case Goodbye::none_expected:
        break;
    }
  }
  if (session.sysop) {
    EXPECT_TRUE(session.sysop->terminal_sane());
    EXPECT_EQ(session.sysop->screen_text(), "") << "the sysop's screen is not blank";
  }
  EXPECT_EQ(children_of_this_test(), std::vector<pid_t>{}) << "a process was left behind";
}

using P = Program;
using E = Emulation;
using M = Moment;
using V = Event;
using G = Goodbye;
const Scenario SCENARIOS[] = {
    // name                          program        emulation   pty    moment             event                      armed  goodbye
    {"hang_up_at_once",              P::quellix,    E::ansi,    false, M::at_once,        V::hang_up,                true,  G::none_expected},
    {"hang_up_in_rip_query",         P::quellix,    E::rip,     false, M::rip_query,      V::hang_up,                true,  G::none_expected},
    {"sigterm_in_rip_query",         P::quellix,    E::rip,     false, M::rip_query,      V::sigterm,                true,  G::none},
    {"hang_up_in_kzgetch",           P::quellix,    E::ansi,    false, M::notice_wait,    V::hang_up,                true,  G::none_expected},
    {"sigterm_in_kzgetch",           P::quellix,    E::ansi,    false, M::notice_wait,    V::sigterm,                true,  G::once_at_end},
    {"sighup_in_kzgetch",            P::quellix,    E::ansi,    false, M::notice_wait,    V::sighup,                 true,  G::once_at_end},
    {"sigint_in_kzgetch",            P::quellix,    E::ansi,    false, M::notice_wait,    V::sigint,                 true,  G::once_at_end},
    {"sigterm_in_kzgetch_rip",       P::quellix,    E::rip,     false, M::notice_wait,    V::sigterm,                true,  G::once_at_end},
    {"sigterm_sysop_terminal",       P::quellix,    E::ansi,    true,  M::notice_wait,    V::sigterm,                true,  G::once_at_end},
    {"sighup_sysop_terminal",        P::quellix,    E::ansi,    true,  M::notice_wait,    V::sighup,                 true,  G::once_at_end},
    {"sigint_sysop_terminal",        P::quellix,    E::ansi,    true,  M::notice_wait,    V::sigint,                 true,  G::once_at_end},
    {"hang_up_sysop_terminal",       P::quellix,    E::ansi,    true,  M::notice_wait,    V::hang_up,                true,  G::none_expected},
    {"sigterm_before_caller",        P::quellix,    E::ansi,    false, M::before_caller,  V::sigterm,                false, G::none_expected},
    {"hang_up_mid_file",             P::fault_door, E::ansi,    false, M::mid_file,       V::hang_up,                true,  G::none_expected},
    {"sigterm_mid_file",             P::fault_door, E::ansi,    false, M::mid_file,       V::sigterm,                true,  G::once_at_end},
    {"hang_up_at_more_prompt",       P::fault_door, E::ansi,    false, M::more_prompt,    V::hang_up,                true,  G::none_expected},
    {"sigterm_at_more_prompt",       P::fault_door, E::ansi,    true,  M::more_prompt,    V::sigterm,                true,  G::once_at_end},
    {"hang_up_in_kzgets",            P::fault_door, E::ansi,    false, M::line_input,     V::hang_up,                true,  G::none_expected},
    {"sighup_in_kzgets",             P::fault_door, E::ansi,    true,  M::line_input,     V::sighup,                 true,  G::once_at_end},
    {"hang_up_in_line_chat",         P::quellix,    E::no_ansi, true,  M::line_chat,      V::hang_up,                true,  G::none_expected},
    {"sigterm_in_line_chat",         P::quellix,    E::no_ansi, true,  M::line_chat,      V::sigterm,                true,  G::once_at_end},
    {"hang_up_in_split_chat",        P::quellix,    E::ansi,    true,  M::split_chat,     V::hang_up_then_sysop_key, true,  G::none_expected},
    {"sigterm_in_split_chat",        P::quellix,    E::ansi,    true,  M::split_chat,     V::sigterm,                true,  G::once_at_end},
    {"random_1",                     P::quellix,    E::rip,     false, M::random,         V::random,                 true,  G::at_most_once},
    {"random_2",                     P::quellix,    E::rip,     false, M::random,         V::random,                 true,  G::at_most_once},
    {"random_3",                     P::quellix,    E::rip,     true,  M::random,         V::random,                 true,  G::at_most_once},
    {"random_4",                     P::fault_door, E::ansi,    false, M::random,         V::random,                 true,  G::at_most_once},
};

// A case is named by its scenario, in test lists and CTest's names alike.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// The seed of a scenario's random choices: QUELLIX_FAULT_SEED's, to replay
// a failure, else a new one each run.
unsigned seed_for_this_run() {
  if (const char* fixed = std::getenv("QUELLIX_FAULT_SEED")) return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
  return static_cast<unsigned>(std::random_device{}());
}

const char* name_of(Event event) {
  switch (event) {
    case Event::hang_up: return "hang-up";
    case Event::sigterm: return "SIGTERM";
    case Event::sighup: return "SIGHUP";
    case Event::sigint: return "SIGINT";
    default: return "?";
  }
}

class FaultSuite : public ::testing::TestWithParam<Scenario> {
 protected:
  // A door's leftover child is handed to this test, which then sees it.
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
};

TEST_P(FaultSuite, DoorEndsCleanly) {
  const Scenario& s = GetParam();
  Folder folder(s.name);
  const std::string config = prepare(folder, s.emulation);
  Session session(s, config, folder.path);
  ASSERT_TRUE(session.started());

  Event event = s.event;
  std::chrono::milliseconds random_delay{0};
  std::string drawn;  // the random choices and how to repeat them
  if (s.moment == Moment::random || s.event == Event::random) {
    const unsigned seed = seed_for_this_run();
    std::mt19937 random(seed);
    random_delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 4000)(random));
    if (event == Event::random) {
      constexpr Event events[] = {Event::hang_up, Event::sigterm, Event::sighup, Event::sigint};
      event = events[std::uniform_int_distribution<int>(0, 3)(random)];
    }
    drawn = std::string(name_of(event)) + " after " + std::to_string(random_delay.count()) + " ms; seed " +
            std::to_string(seed) + ", QUELLIX_FAULT_SEED=" + std::to_string(seed) + " repeats it";
    std::printf("%s: %s\n", s.name, drawn.c_str());
    RecordProperty("seed", std::to_string(seed));
  }
  std::optional<testing::ScopedTrace> trace;
  if (!drawn.empty()) trace.emplace(__FILE__, __LINE__, drawn);
  run_event(session, s, event, random_delay);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSuite, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& scenario) { return std::string(scenario.param.name); });

}  // namespace
