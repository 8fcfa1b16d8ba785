// The door server: rlogin, telnet and web listeners, one door process per
// caller on the lowest free node, each started on its caller's connection
// with a BBSDEV.DRP in a private folder, reaped, and its node and folder
// freed. The web listener serves the door's page, answers its WebSocket,
// asks the caller's name on it, and hands the open WebSocket to the door
// between two messages (the door goes on with fd:3,websocket=FRAMING).
//
// One thread and one epoll loop serve every connection. Nothing a caller
// sends is waited for: each connection has its own small buffers and a
// deadline, and a connection still in its handshake holds no node, so
// callers who never finish it cannot keep a real one out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/filters/telnet.h"
#include "host/lines/web_caller.h"
#include "host/lines/web_server.h"
#include "tools/serve/caller.h"
#include "tools/serve/log.h"
#include "tools/serve/name_prompt.h"
#include "tools/serve/rlogin.h"
#include "tools/serve/settings.h"

namespace serve {

using Clock = std::chrono::steady_clock;

// The descriptor a door finds its caller's connection on, as BBSDEV.DRP's
// "socket 3" says.
constexpr int CALLER_DESCRIPTOR = 3;
// How long a handshake, and a telnet caller's name, may take.
constexpr std::chrono::seconds HANDSHAKE_TIME{10};
constexpr std::chrono::seconds LOGIN_TIME{60};
// How long the server waits for the answer to the character-set question.
constexpr std::chrono::milliseconds PROBE_WAIT{1000};
// Between SIGTERM and SIGKILL, for a door over its time and at shutdown.
constexpr std::chrono::seconds KILL_GRACE{5};

class Server {
 public:
  Server(CommandLine line, Settings settings, Log& log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listeners; false, logged, when one cannot be opened.
  bool start();
  // Serves until SIGTERM or SIGINT, which end every door; the exit status.
  int run();

 private:
  enum class Kind { Rlogin, Telnet, Web };
  // Http: a browser loading the page, until it asks for the WebSocket.
  enum class Phase { Handshake, Http, Settle, Login, Companion, Busy, Draining };

  struct Listener {
    Kind kind;
    std::string spec;  // as configured
    std::string name;  // as bound, for the log
    int fd = -1;
  };
  struct Connection {
    int fd = -1;
    Kind kind = Kind::Rlogin;
    std::uint64_t serial = 0;  // the order of arrival
    Phase phase = Phase::Handshake;
    Clock::time_point deadline;
    Caller caller;
    RloginHandshake handshake;
    host::Telnet telnet;
    NamePrompt prompt;
    std::unique_ptr<host::HttpConnection> http;  // a browser's, before the upgrade
    std::unique_ptr<host::WebCaller> web;        // its WebSocket after it
    std::string input;   // a telnet caller's bytes before the prompt is shown
    std::string out;     // bytes not yet sent
    bool urgent = false;  // the window-size request, once `out` is sent
    int node = 0;         // held while it settles
    bool window_wait = false, probe_wait = false;
    bool framing_wait = false;  // a WebSocket client that named no framing
    Clock::time_point window_until, probe_until, framing_until;
    std::uint32_t watched = 0;  // the epoll events asked for
  };
  struct Node {
    pid_t pid = 0;
    bool held = false;  // by a connection that is settling
    std::string folder;
    int output = -1;  // the door's standard output and error
    std::string partial;
    Caller caller;
    Clock::time_point started;
    Clock::time_point term_at, kill_at;
    bool timed = false, term_sent = false, kill_sent = false;
  };

  bool open_listener(Kind kind, const std::string& spec, Listener& listener);
  bool load_busy_screen(const Settings& settings, std::string& text);
  bool load_web_folder(const Settings& settings, host::WebFolder& folder);
  void accept_callers(Listener& listener);
  void connection_event(int fd, std::uint32_t events);
  void rlogin_handshake(Connection& c);
  void settle_rlogin(Connection& c);
  void telnet_input(Connection& c);
  void telnet_data(Connection& c, char byte);
  void telnet_login_ready(Connection& c);
  void web_http(Connection& c, std::uint32_t events);
  void web_upgrade(Connection& c, const host::HttpRequest& request);
  void web_decided(Connection& c);
  void web_input(Connection& c);
  bool web_reading(const Connection& c) const;
  void take_web_wire(Connection& c);
  // Bytes for the caller in what their connection speaks.
  void say(Connection& c, const std::string& bytes);
  // Sends `bytes` (already framed), then hangs up, with a log line.
  void refuse_saying(Connection& c, const std::string& why, const std::string& bytes);
  bool node_free() const;
  void after_handshake(Connection& c);
  bool take_node(Connection& c);
  void check_settled(Connection& c);
  void busy(Connection& c);
  void start_door(Connection& c);
  void send(Connection& c);
  void watch(Connection& c);
  void close_connection(int fd);
  void refuse(Connection& c, const std::string& why);
  void expire(Clock::time_point now);
  Clock::time_point next_deadline() const;
  void door_output(int node_number, bool flush);
  void reap();
  void end_node(Node& node, int status);
  void free_node(Node& node);
  void reload();
  void signals();
  void shut_down();
  std::string describe(const Caller& c) const;
  static const char* kind_name(Kind kind);
  std::string board_of(const Caller& c) const;
  std::string node_folder_base() const;
  Node& node(int number) { return nodes_[static_cast<std::size_t>(number - 1)]; }

  CommandLine line_;
  Settings settings_;
  Log& log_;
  std::string busy_text_;
  host::WebFolder web_folder_;
  std::vector<std::uint8_t> frames_;  // a client frame looked at before it is taken
  // A test's clock, handed on to every door (-1: none).
  int test_clock_fd_ = -1, test_wake_fd_ = -1;
  std::vector<std::string> door_environment_;
  int epoll_ = -1;
  int signal_fd_ = -1;
  std::vector<Listener> listeners_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  std::vector<Node> nodes_;
  std::uint64_t serial_ = 0;
  bool stopping_ = false;
  Clock::time_point accept_paused_until_{};
};

// Tells systemd (NOTIFY_SOCKET) how the service is: "READY=1" and so on.
void notify_systemd(const std::string& state);

}  // namespace serve
