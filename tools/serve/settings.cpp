/*
 * Turns argv and an optional file of `name = value` lines into one Settings object, checking
 * values on the way. parse_command_line only records the options as pairs in a CommandLine;
 * load_settings then resets Settings, applies the file through apply_config_text and applies the
 * recorded pairs over it. Both routes end in apply_option, which finds the name in OPTIONS and
 * either stores the text through a member pointer or calls the entry's checker. A failure comes
 * back as false with a message in `error`, and values applied before it stay in the Settings.
 */
#include "tools/serve/settings.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "host/files/number.h"

namespace serve {

// The defaults in parentheses are typed by hand. They have to be changed together with the
// initialisers in Settings, for example (60) minutes with `seconds_allowed = 3600`, and the list
// of options with the OPTIONS table.
const char USAGE[] =
    "usage: quellix-serve [--rlogin [HOST:]PORT] [--telnet [HOST:]PORT] [--ws [HOST:]PORT]\n"
    "                     [--max-nodes N] [--minutes M] [--config FILE] [OPTIONS] -- PROGRAM ARGS...\n"
    "\n"
    "Runs PROGRAM ARGS (a door built on the Quellix door kit) once for every caller,\n"
    "on the caller's connection, with a BBSDEV.DRP for the caller's node.\n"
    "\n"
    "  --rlogin [HOST:]PORT    rlogin listener (HOST 127.0.0.1 unless given)\n"
    "  --telnet [HOST:]PORT    telnet listener; callers type their name\n"
    "  --ws [HOST:]PORT        web listener: the door's page, and callers in browsers\n"
    "                          on its WebSocket, who type their name\n"
    "  --public                allow listeners on addresses other machines reach\n"
    "  --max-nodes N           callers at once (4)\n"
    "  --minutes M             each caller's time (a fraction allowed), 0 for no limit (60)\n"
    "  --margin SECONDS        how long a door may run past that time (60)\n"
    "  --allow TAG             only callers of these board tags (repeatable)\n"
    "  --allow-from ADDR[/BITS] only callers from these addresses (repeatable)\n"
    "  --board TAG=NAME        the board name callers of TAG see (repeatable)\n"
    "  --board-name NAME       the board name of callers without a tag\n"
    "  --sysop NAME            the sysop's name in the drop file\n"
    "  --level LEVEL           the callers' access level: a number, sysop or cosysop (10)\n"
    "  --language TAG          the callers' language tag (en)\n"
    "  --charset SET           auto (from the terminal type, else ask it), cp437, utf8\n"
    "  --telnet-name NAME      telnet callers are NAME instead of being asked\n"
    "  --ws-name NAME          browser callers are NAME instead of being asked\n"
    "  --ws-origin URL         only pages from this origin open the WebSocket (repeatable)\n"
    "  --web-folder DIR        the page's files (the installed page)\n"
    "  --busy-screen FILE      what a caller gets when all nodes are in use\n"
    "  --data-folder DIR       each board tag gets its own data folder below DIR\n"
    "  --folder DIR            the doors' working folder (this one)\n"
    "  --node-folder DIR       where each caller's private drop-file folder goes\n"
    "  --max-pending N         unfinished handshakes kept at once (1024)\n"
    "  --handle-field FIELD    where an untagged handshake's handle is: server or client (server)\n"
    "  --window-wait MS        how long an rlogin client has to send its window size;\n"
    "                          0 does not ask for it (500)\n"
    "  --setenv NAME=VALUE     a variable for the doors (repeatable)\n"
    "  --door \"PROGRAM ARGS\"   the door, when not given after --\n"
    "  --config FILE           these options as `name = value` lines; SIGHUP re-reads it\n"
    "  -h, --help              this text\n"
    "  -V, --version           the version\n";

namespace {

// `value` is written only on success, so a rejected number leaves the earlier setting or default
// in place. `low` and `high` are both accepted. Callers that build their own message pass an empty
// name and ignore `error`.
bool number(const std::string& text, int low, int high, int& value, const std::string& name, std::string& error) {
  long long parsed = 0;
  if (host::parse_number(text, low, high, name + " takes", parsed, error) != host::NumberStatus::ok) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Names and values that end up in a drop file line: no line ends, no other
// control characters, something to show.
bool plain_text(const std::string& text, const std::string& name, std::string& error) {
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 or CP437 names, pass.
  // As signed chars they would be negative and count as below 0x20. A tab is refused like the
  // other control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      error = name + ": control characters are not allowed";
      return false;
    }
  }
  // A value made only of spaces counts as empty too, because nothing in it would show.
  if (text.find_first_not_of(' ') == std::string::npos) {
    error = name + ": must not be empty";
    return false;
  }
  return true;
}

// Runs of separators count as one and none yields an empty word: with " ,", the text "a, b," gives
// "a" and "b". An empty text gives an empty list.
std::vector<std::string> words(const std::string& text, const char* separators) {
  std::vector<std::string> found;
  std::size_t at = 0;
  // After the last word `at` is npos, and a search from npos finds nothing, which ends the loop.
  while ((at = text.find_first_not_of(separators, at)) != std::string::npos) {
    const std::size_t end = text.find_first_of(separators, at);
    found.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return found;
}

// PROGRAM ARGS as a file writes them: words split at spaces, "double quotes"
// around a word that holds spaces.
bool command_words(const std::string& text, std::vector<std::string>& out, std::string& error) {
  // Starting from an empty list makes a later `door` replace an earlier one instead of adding
  // words to it.
  out.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
      // A quote may open in the middle of a word and only hides the spaces up to its partner: a"b
      // c"d becomes the one word `ab cd`. There is no escape character, so a word cannot hold a
      // double quote itself.
      if (text[i] == '"') {
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string::npos) {
          error = "door: a quote is not closed";
          return false;
        }
        word += text.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        word.push_back(text[i++]);
      }
    }
    // A word can be empty here: a lone pair of quotes passes an empty argument to the door.
    out.push_back(word);
  }
  return true;
}

bool yes_no(const std::string& text, bool& value, const std::string& name, std::string& error) {
  if (text == "yes" || text == "true" || text == "1") {
    value = true;
  } else if (text == "no" || text == "false" || text == "0") {
    value = false;
  } else {
    error = name + ": \"" + text + "\" is not yes or no";
    return false;
  }
  return true;
}

// Checks only the form and the port range, then keeps the text as written, so whoever opens the
// listener has to split it again. Port 0 is accepted.
bool listen_address(const std::string& text, std::string& out, const std::string& name, std::string& error) {
  std::string host;
  int port = 0;
  if (!split_host_port(text, host, port)) {
    error = name + ": \"" + text + "\" is not [HOST:]PORT";
    return false;
  }
  out = text;
  return true;
}

using Apply = bool (*)(Settings&, const std::string& value, const std::string& name, std::string& error);

// An entry has either `apply` or `text` set, never both. `name` is written without dashes, and its
// pointer is also handed to getopt_long, so it must outlive the parse, as the string literals in
// OPTIONS do.
struct Option {
  const char* name;
  bool takes_value;
  Apply apply;
  // Or a text setting stored as it is; `shown` ones go into drop files.
  std::string Settings::*text = nullptr;
  bool shown = false;
};

// The first entry with a matching name wins, so names must be unique; the order has no other
// effect. The lambdas capture nothing, which is what lets them convert to the plain function
// pointer Apply. An option that appends to a list also needs its clearing line in load_settings,
// or command-line values would be added to the file's.
const Option OPTIONS[] = {
    {"rlogin", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       return listen_address(v, s.rlogin, n, e);
     }},
    {"telnet", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       return listen_address(v, s.telnet, n, e);
     }},
    {"ws", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       return listen_address(v, s.ws, n, e);
     }},
    {"public", false, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       return yes_no(v, s.public_bind, n, e);
     }},
    {"max-nodes", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       return number(v, 1, 9999, s.max_nodes, n, e);
     }},
    {"minutes", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       // Whole minutes, or a fraction of one ("0.5"), counted in seconds.
       const std::size_t point = v.find('.');
       int whole = 0, fraction = 0;
       const std::string tail = point == std::string::npos ? "" : v.substr(point + 1);
       // At most three digits may follow the point, so the fraction fits in thousandths of a
       // minute. The message from number() is overwritten because it would describe only one half
       // of the value.
       if (!number(v.substr(0, point), 0, 100000, whole, n, e) || tail.size() > 3 ||
           (!tail.empty() && !number(tail, 0, 999, fraction, n, e))) {
         e = n + ": \"" + v + "\" is not a number of minutes from 0 to 100000";
         return false;
       }
       // Scales the digits to thousandths: "0.5" has the tail "5", which becomes 500, while a tail
       // of three digits stays as it is.
       for (std::size_t i = tail.size(); i < 3; ++i) fraction *= 10;
       // Adding 500 before the division rounds to the nearest second: 500 thousandths give 30500 /
       // 1000 = 30 seconds, and "1.999" gives 60 + 60 = 120.
       s.seconds_allowed = whole * 60 + (fraction * 60 + 500) / 1000;
       // Zero seconds means no limit, so a tiny fraction must not round down to it: "0.001" comes
       // out as 560 / 1000 = 0 and is raised to one second.
       if (s.seconds_allowed == 0 && (whole || fraction)) s.seconds_allowed = 1;
       return true;
     }},
    {"margin", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       return number(v, 0, 86400, s.margin, n, e);
     }},
    {"allow", true, [](Settings& s, const std::string& v, const std::string&, std::string&) {
       // Appends, so that the option can be repeated and one value can also hold several tags. An
       // empty value adds nothing, which lets `--allow ""` on the command line empty the file's
       // list.
       for (const auto& tag : words(v, " ,")) s.allow_tags.push_back(tag);
       return true;
     }},
    {"allow-from", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       for (const auto& text : words(v, " ,")) {
         Network network;
         if (!parse_network(text, network)) {
           e = n + ": \"" + text + "\" is not ADDRESS or ADDRESS/BITS";
           return false;
         }
         // Networks ahead of a bad one in the same value have already been added when the option
         // fails.
         s.allow_from.push_back(network);
       }
       return true;
     }},
    {"board", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       // Splits at the first equals sign, so the board's name may contain more of them. The tag
       // must not be empty.
       const std::size_t equals = v.find('=');
       if (equals == std::string::npos || equals == 0) {
         e = n + ": \"" + v + "\" is not TAG=NAME";
         return false;
       }
       const std::string board = v.substr(equals + 1);
       if (!plain_text(board, n, e)) return false;
       // A later entry for the same tag replaces the earlier one. load_settings does not clear
       // this map, so tags from the file stay unless the command line names them again.
       s.boards[v.substr(0, equals)] = board;
       return true;
     }},
    {"board-name", true, nullptr, &Settings::board_name, true},
    {"sysop", true, nullptr, &Settings::sysop, true},
    {"level", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       // The parsed number serves only as a range check; the setting keeps the text, since it may
       // also be one of the two words.
       int level = 0;
       if (v != "sysop" && v != "cosysop" && !number(v, 0, 65535, level, n, e)) return false;
       s.level = v;
       return true;
     }},
    {"language", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       // The empty value needs its own test, because find_first_not_of finds nothing wrong in an
       // empty string.
       if (v.empty() || v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-") !=
                            std::string::npos) {
         e = n + ": \"" + v + "\" is not a language tag";
         return false;
       }
       s.language = v;
       return true;
     }},
    {"charset", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       if (v != "auto" && v != "cp437" && v != "utf8") {
         e = n + ": \"" + v + "\" is not auto, cp437 or utf8";
         return false;
       }
       s.charset = v;
       return true;
     }},
    {"telnet-name", true, nullptr, &Settings::telnet_name, true},
    {"ws-name", true, nullptr, &Settings::ws_name, true},
    {"ws-origin", true, [](Settings& s, const std::string& v, const std::string&, std::string&) {
       for (const auto& origin : words(v, " ,")) s.ws_origins.push_back(origin);
       return true;
     }},
    {"web-folder", true, nullptr, &Settings::web_folder, false},
    {"busy-screen", true, nullptr, &Settings::busy_screen, false},
    {"data-folder", true, nullptr, &Settings::data_folder, false},
    {"folder", true, nullptr, &Settings::folder, false},
    {"node-folder", true, nullptr, &Settings::node_folder, false},
    {"max-pending", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       return number(v, 1, 1000000, s.max_pending, n, e);
     }},
    {"handle-field", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       if (v != "server" && v != "client") {
         e = n + ": \"" + v + "\" is not server or client";
         return false;
       }
       s.handle_from_client = v == "client";
       return true;
     }},
    {"window-wait", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       return number(v, 0, 5000, s.window_wait, n, e);
     }},
    {"setenv", true, [](Settings& s, const std::string& v, const std::string& n, std::string& e) {
       const std::size_t equals = v.find('=');
       if (equals == std::string::npos || equals == 0) {
         e = n + ": \"" + v + "\" is not NAME=VALUE";
         return false;
       }
       // VALUE may be empty or contain further equals signs. Repeated names are kept as separate
       // pairs in the order given.
       s.environment.emplace_back(v.substr(0, equals), v.substr(equals + 1));
       return true;
     }},
    {"door", true, [](Settings& s, const std::string& v, const std::string&, std::string& e) {
       return command_words(v, s.door, e);
     }},
    {"config", true, nullptr, &Settings::config, false},
};

// The carriage return is stripped as well, so files with CRLF line ends read the same although
// they are opened in binary mode.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

// "[::1]:513" gives host "::1" and port 513, and a bare "513" keeps the default host. ":513" fails
// because its host is empty. `host` may be overwritten even when the result is false; `port`
// changes only on success.
bool split_host_port(const std::string& text, std::string& host, int& port) {
  std::string port_text = text;
  host = "127.0.0.1";
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) return false;  // IPv6 needs its brackets
  }
  std::string ignored;
  return !host.empty() && number(port_text, 0, 65535, port, "", ignored);
}

bool Network::holds(int address_family, const std::uint8_t* address) const {
  if (address_family != family) return false;
  for (int bit = 0; bit < bits; ++bit) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
    if ((address[bit / 8] & mask) != (bytes[bit / 8] & mask)) return false;
  }
  return true;
}

// Takes numeric addresses only, since inet_pton looks up no names. `network` may be partly filled
// when this returns false, so callers should use a fresh one for each text, as `allow-from` does.
bool parse_network(const std::string& text, Network& network) {
  const std::size_t slash = text.find('/');
  const std::string address = text.substr(0, slash);
  if (inet_pton(AF_INET, address.c_str(), network.bytes.data()) == 1) {
    network.family = AF_INET;
    network.bits = 32;
  } else if (inet_pton(AF_INET6, address.c_str(), network.bytes.data()) == 1) {
    network.family = AF_INET6;
    network.bits = 128;
  } else {
    return false;
  }
  if (slash == std::string::npos) return true;
  std::string ignored;
  // `network.bits` is both the upper limit and the result. The limit is passed by value, so the
  // full width of 32 or 128 set above still bounds the prefix, and "/33" on an IPv4 address is
  // refused.
  return number(text.substr(slash + 1), 0, network.bits, network.bits, "", ignored);
}

bool apply_option(Settings& settings, const std::string& name, const std::string& value, std::string& error) {
  for (const Option& option : OPTIONS) {
    if (name != option.name) continue;
    // `text` has to be tested first, because these entries have a null `apply`. The value is
    // stored before plain_text checks it, so after a failure the refused text is already in
    // `settings`.
    if (option.text) {
      settings.*option.text = value;
      return !option.shown || plain_text(value, name, error);
    }
    return option.apply(settings, option.takes_value ? value : "yes", name, error);
  }
  error = "unknown option \"" + name + "\"";
  return false;
}

// Stops at the first bad line, with the earlier lines already applied. Only a line that starts
// with `#` is a comment; a `#` after a value belongs to the value.
bool apply_config_text(Settings& settings, const std::string& text, const std::string& file_name, std::string& error) {
  std::istringstream in(text);
  std::string line;
  // Blank and comment lines are counted too, so the number matches what an editor shows. Inside
  // this loop `number` is the line counter and hides the helper function of that name.
  for (int number = 1; std::getline(in, line); ++number) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    // Only the first equals sign separates name and value: `setenv = A=B` gives the name "setenv"
    // and the value "A=B".
    const std::size_t equals = line.find('=');
    const std::string name = trimmed(line.substr(0, equals));
    const std::string value = equals == std::string::npos ? "yes" : trimmed(line.substr(equals + 1));
    std::string why;
    // load_settings has already chosen and opened its file by now, so accepting this would change
    // `settings.config` without the named file ever being read.
    if (name == "config") {
      why = "a configuration file cannot name another";
    } else if (!apply_option(settings, name, value, why)) {
      // why is set
    } else {
      continue;
    }
    error = file_name + " line " + std::to_string(number) + ": " + why;
    return false;
  }
  return true;
}

// Checks only that options exist and have their values; what the values say is checked later by
// apply_option. `-h` and `-V` just set flags and parsing goes on, so a bad option after them still
// fails.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error) {
  std::vector<option> longs;
  for (const Option& o : OPTIONS) longs.push_back({o.name, o.takes_value ? required_argument : no_argument, nullptr, 0});
  longs.push_back({"help", no_argument, nullptr, 'h'});
  longs.push_back({"version", no_argument, nullptr, 'V'});
  // getopt_long finds the end of the array by this all-zero entry.
  longs.push_back({nullptr, 0, nullptr, 0});
  optind = 0;  // getopt's state starts afresh, also on a second parse
  opterr = 0;
  int index = 0;
  // The leading "+" stops parsing at the first word that is not an option, so PROGRAM's own flags
  // are left alone even without the "--".
  for (int c; (c = getopt_long(argc, argv, "+hV", longs.data(), &index)) != -1;) {
    if (c == 'h') {
      line.help = true;
    } else if (c == 'V') {
      line.version = true;
    } else if (c == 0) {
      // The name comes from the table, not from argv, so an abbreviation getopt_long accepts, such
      // as `--max-n`, is recorded in full as "max-nodes". `optarg` is null for options without a
      // value.
      line.options.emplace_back(longs[index].name, optarg ? optarg : "");
    } else {
      error = std::string("unknown option or missing value: ") + (optind > 0 && optind <= argc ? argv[optind - 1] : "?");
      return false;
    }
  }
  for (int i = optind; i < argc; ++i) line.door.emplace_back(argv[i]);
  return true;
}

// Starts by resetting `settings`, so a line removed from the file goes back to its default on a
// re-read. On failure `settings` is left reset and partly filled; a caller that wants to keep its
// current values must load into a separate object.
bool load_settings(const CommandLine& line, Settings& settings, std::string& error) {
  settings = Settings{};
  // The file's name is needed before anything else is applied, because the file goes beneath the
  // command line wherever `--config` stands in it. The last one given wins.
  for (const auto& [name, value] : line.options) {
    if (name == "config") settings.config = value;
  }
  if (!settings.config.empty()) {
    std::ifstream in(settings.config, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Tests `in` and not `text`: a failed open marks `in`, while an empty file marks only `text`,
    // since no characters were inserted. An empty file therefore counts as an empty configuration.
    if (!in) {
      error = "cannot read " + settings.config;
      return false;
    }
    if (!apply_config_text(settings, text.str(), settings.config, error)) return false;
  }
  // The command line's lists replace the file's, as its other values do.
  bool cleared_tags = false, cleared_from = false, cleared_environment = false, cleared_origins = false;
  for (const auto& [name, value] : line.options) {
    // std::exchange returns the old flag, so the list is cleared only at the first such option.
    // With `allow = a, b` in the file, `--allow c --allow d` ends with c and d.
    if (name == "allow" && !std::exchange(cleared_tags, true)) settings.allow_tags.clear();
    if (name == "ws-origin" && !std::exchange(cleared_origins, true)) settings.ws_origins.clear();
    if (name == "allow-from" && !std::exchange(cleared_from, true)) settings.allow_from.clear();
    if (name == "setenv" && !std::exchange(cleared_environment, true)) settings.environment.clear();
    if (!apply_option(settings, name, value, error)) return false;
  }
  // Words after the options win over both `--door` and the file's `door`, so this has to follow
  // the loop.
  if (!line.door.empty()) settings.door = line.door;
  if (settings.door.empty()) {
    error = "no door: give PROGRAM ARGS after --, or door = in the configuration";
    return false;
  }
  if (settings.rlogin.empty() && settings.telnet.empty() && settings.ws.empty()) {
    error = "no listener: give --rlogin, --telnet or --ws";
    return false;
  }
  return true;
}

}  // namespace serve
