// What quellix-serve is told to do: its command line and its configuration
// file. One table of options serves both, so every flag is also a line of
// the file (`max-nodes = 8` for `--max-nodes 8`); the command line wins.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace serve {

// An address a caller may come from: ADDRESS or ADDRESS/BITS, IPv4 or IPv6.
struct Network {
  int family = 0;
  std::array<std::uint8_t, 16> bytes{};
  int bits = 0;
  // `family` and `address` as the socket layer gives them (4 or 16 bytes).
  bool holds(int address_family, const std::uint8_t* address) const;
};
bool parse_network(const std::string& text, Network& network);

// [HOST:]PORT, [IPV6]:PORT; HOST is 127.0.0.1 when not given.
bool split_host_port(const std::string& text, std::string& host, int& port);

struct Settings {
  std::string rlogin;  // [HOST:]PORT of each listener; empty: none
  std::string telnet;
  std::string ws;      // browsers: the page, and its WebSocket
  bool public_bind = false;  // listeners may bind beyond loopback
  int max_nodes = 4;
  int seconds_allowed = 3600;  // each caller's time (--minutes); 0: no limit
  int margin = 60;   // seconds past the time before a door is ended
  std::vector<std::string> allow_tags;
  std::vector<Network> allow_from;
  std::map<std::string, std::string> boards;  // tag -> the board's name
  std::string board_name = "Quellix Door Server";
  std::string sysop = "Sysop";
  std::string level = "10";
  std::string language = "en";
  std::string charset = "auto";  // auto, cp437, utf8
  std::string telnet_name;       // a fixed identity for telnet callers
  std::string ws_name;           // and for browser callers
  std::vector<std::string> ws_origins;  // the pages that may open the WebSocket; empty: any
  std::string web_folder;        // the page's files; empty: the installed page
  std::string busy_screen;       // a file; empty: a line of text
  std::string data_folder;       // per-tag data folders below it
  std::string folder;            // the doors' working folder
  std::string node_folder;       // where each caller's private folder goes
  int max_pending = 1024;        // connections still in their handshake
  bool handle_from_client = false;  // an untagged handle: the client field, not the server's
  int window_wait = 500;         // ms an rlogin client has to tell its size; 0: not asked
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> door;  // PROGRAM ARGS...
  std::string config;             // the file, re-read on SIGHUP
};

// The command line in the order given, so that it can be applied again over
// a re-read file.
struct CommandLine {
  std::vector<std::pair<std::string, std::string>> options;  // name, value
  std::vector<std::string> door;
  bool help = false;
  bool version = false;
};

// getopt_long over argv; false with `error` set for a bad option.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error);
// One option by name (as on the command line, without "--").
bool apply_option(Settings& settings, const std::string& name, const std::string& value, std::string& error);
// The configuration file's text: `name = value` lines, `#` comment lines.
// `error` names the line.
bool apply_config_text(Settings& settings, const std::string& text, const std::string& file_name, std::string& error);
// Defaults, then the file the command line names (if any), then the command
// line; checks what must hold together.
bool load_settings(const CommandLine& line, Settings& settings, std::string& error);

extern const char USAGE[];

}  // namespace serve
