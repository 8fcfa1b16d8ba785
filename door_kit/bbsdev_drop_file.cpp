// BBSDEV.DRP: who the caller is, how they are connected and until when, in
// 19 strictly formed lines of UTF-8.
#include "door_kit/bbsdev_drop_file.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "comm/comm.h"
#include "door_kit/doorkit.h"
#include "door_kit/drop_files.h"
#include "platform/outside.h"

namespace {

constexpr int FIELDS = 19;
// Where an access level of a word lands among the kit's numbers.
constexpr std::int16_t SYSOP_LEVEL = 255;
constexpr std::int16_t COSYSOP_LEVEL = 254;

struct Refusal {
  int line;
  std::string why;
};

// Decimal digits only, no sign, no spaces, within [least, most].
bool parse_decimal(std::string_view text, long long least, long long most, long long& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= least && value <= most;
}

bool parse_hex(std::string_view text, long long& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const int month_from_march = month > 2 ? month - 3 : month + 9;
  const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int days_in_month(long long year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

// RFC 3339 in UTC: YYYY-MM-DDTHH:MM:SS, optional fraction, then Z. A
// fraction is dropped: the deadline falls on its whole second.
bool parse_utc_time(std::string_view text, std::int64_t& seconds, std::string& why) {
  if (text.empty() || text.back() != 'Z') {
    why = "the logoff time must be UTC, ending in Z";
    return false;
  }
  const auto digits = [&](std::size_t at, std::size_t count, long long least, long long most, long long& value) {
    return at + count <= text.size() && parse_decimal(text.substr(at, count), least, most, value);
  };
  long long year, month, day, hour, minute, second;
  bool ok = text.size() >= 20 && digits(0, 4, 0, 9999, year) && text[4] == '-' && digits(5, 2, 1, 12, month) &&
            text[7] == '-' && digits(8, 2, 1, 31, day) && text[10] == 'T' && digits(11, 2, 0, 23, hour) &&
            text[13] == ':' && digits(14, 2, 0, 59, minute) && text[16] == ':' && digits(17, 2, 0, 60, second);
  if (ok && text.size() > 20) {
    ok = text[19] == '.' && text.size() > 21;
    for (std::size_t i = 20; ok && i + 1 < text.size(); ++i) ok = text[i] >= '0' && text[i] <= '9';
  }
  if (!ok || day > days_in_month(year, static_cast<int>(month))) {
    why = "the logoff time must read YYYY-MM-DDTHH:MM:SSZ";
    return false;
  }
  // A leap second's 60 is the first moment of the next minute.
  seconds = days_from_civil(year, static_cast<int>(month), static_cast<int>(day)) * 86400 + hour * 3600 +
            minute * 60 + second;
  return true;
}

struct Parser {
  const std::vector<std::string_view>& lines;
  BbsdevDropFile& file;
  std::int64_t now_utc;

  std::string_view field(int number) const { return lines[static_cast<std::size_t>(number - 1)]; }

  [[noreturn]] static void refuse(int line, std::string why) { throw Refusal{line, std::move(why)}; }

  std::string text_in_cp437(int number, const char* what, bool required) const {
    const std::string_view value = field(number);
    if (required && value.empty()) refuse(number, std::string("the ") + what + " is empty");
    std::string cp437;
    if (!utf8_to_cp437(value.data(), value.size(), cp437)) refuse(number, "not UTF-8");
    return cp437;
  }

  bool flag(int number, const char* what) const {
    const std::string_view value = field(number);
    if (value != "Y" && value != "N") refuse(number, std::string(what) + " must be Y or N");
    return value == "Y";
  }

  int size(int number, const char* what) const {
    long long value;
    if (!parse_decimal(field(number), 1, 65535, value)) refuse(number, std::string(what) + " must be 1-65535");
    return static_cast<int>(value);
  }

  void version() {
    const std::string_view text = field(1);
    const std::size_t dot = text.find('.');
    long long major, minor;
    if (dot == std::string_view::npos || !parse_decimal(text.substr(0, dot), 0, 999, major) ||
        !parse_decimal(text.substr(dot + 1), 0, 999, minor)) {
      refuse(1, "the format version must read MAJOR.MINOR");
    }
    if (major != 1) refuse(1, "format version " + std::string(text) + " is not one this door reads (1.x)");
    file.minor_version = static_cast<int>(minor);
    if (minor == 0 && lines.size() > FIELDS) refuse(FIELDS + 1, "a version 1.0 file has 19 lines");
  }

  void comm() {
    static constexpr struct {
      const char* name;
      BbsdevDropFile::Comm comm;
    } COMMS[] = {{"local", BbsdevDropFile::Comm::local},   {"stdio", BbsdevDropFile::Comm::stdio},
                 {"socket", BbsdevDropFile::Comm::socket}, {"serial", BbsdevDropFile::Comm::serial},
                 {"winserial", BbsdevDropFile::Comm::winserial}, {"uart", BbsdevDropFile::Comm::uart},
                 {"fossil", BbsdevDropFile::Comm::fossil}};
    const std::string_view type = field(2);
    bool known = false;
    for (const auto& c : COMMS) {
      if (type == c.name) file.comm = c.comm, known = true;
    }
    if (!known) refuse(2, "unknown comm type \"" + std::string(type) + "\"");

    const std::string_view parameter = field(3);
    file.comm_parameter = std::string(parameter);
    using Comm = BbsdevDropFile::Comm;
    const bool takes_none = file.comm == Comm::local || file.comm == Comm::stdio;
    if (takes_none && !parameter.empty()) refuse(3, std::string(type) + " takes no parameter");
    if (!takes_none && parameter.empty()) refuse(3, std::string(type) + " needs its parameter");
    long long value;
    switch (file.comm) {
      case Comm::socket:
        if (!parse_decimal(parameter, 0, 2147483647, value)) refuse(3, "socket takes a descriptor number");
        file.socket = static_cast<std::int32_t>(value);
        break;
      case Comm::serial:
        if (parameter.front() != '/') refuse(3, "serial takes a device's full path");
        file.device = std::string(parameter);
        break;
      case Comm::winserial:
        refuse(2, "winserial is a Windows handle, which this machine cannot serve");
      case Comm::uart: {
        static constexpr long long BASES[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
        const std::size_t comma = parameter.find(',');
        long long irq;
        if (comma == std::string_view::npos || !parse_hex(parameter.substr(0, comma), value) ||
            !parse_decimal(parameter.substr(comma + 1), 1, 15, irq)) {
          refuse(3, "uart takes ADDR,IRQ (3F8,4)");
        }
        for (int port = 1; port <= 4; ++port) {
          if (BASES[port - 1] == value) file.uart_port = port;
        }
        if (file.uart_port == 0) refuse(3, "no COM port at that address (3F8, 2F8, 3E8 or 2E8)");
        file.uart_irq = static_cast<int>(irq);
        break;
      }
      case Comm::fossil:
        if (!parse_decimal(parameter, 1, 4, value)) refuse(3, "fossil takes a port 1-4");
        file.fossil_port = static_cast<int>(value);
        break;
      case Comm::local:
      case Comm::stdio:
        break;
    }
  }

  void logoff() {
    const std::string_view text = field(11);
    file.logoff = std::string(text);
    if (text.empty()) return;  // no limit
    std::string why;
    if (!parse_utc_time(text, file.logoff_utc, why)) refuse(11, why);
    if (file.logoff_utc <= now_utc) refuse(11, "the logoff time has passed");
    file.logoff_limited = true;
  }

  void charset() {
    const std::string_view name = field(12);
    file.charset = std::string(name);
    if (name.empty()) refuse(12, "the character set is empty");
    for (const char* utf8 : {"UTF-8", "csUTF8"}) {
      if (equals_ignoring_case(name, utf8)) file.utf8 = true;
    }
    bool cp437 = false;
    for (const char* alias : {"IBM437", "cp437", "437", "csPC8CodePage437"}) {
      if (equals_ignoring_case(name, alias)) cp437 = true;
    }
    if (!file.utf8 && !cp437) refuse(12, "character set " + file.charset + " is not one this door serves (IBM437, UTF-8)");
  }

  void access() {
    const std::string_view text = field(17);
    long long value;
    if (text == "sysop") {
      file.access = BbsdevDropFile::Access::sysop;
    } else if (text == "cosysop") {
      file.access = BbsdevDropFile::Access::cosysop;
    } else if (parse_decimal(text, 0, 32767, value)) {
      file.level = static_cast<int>(value);
    } else {
      refuse(17, "the access level must be sysop, cosysop or a number 0-32767");
    }
  }

  void parse() {
    version();
    comm();
    file.alias = text_in_cp437(4, "alias", true);
    const std::string_view key = field(5);
    if (key.empty()) refuse(5, "the user key is empty");
    std::string ignored;
    if (!utf8_to_cp437(key.data(), key.size(), ignored)) refuse(5, "not UTF-8");
    // Cut short, two keys could become one.
    if (key.size() > 80) refuse(5, "the user key is longer than 80 bytes");
    file.user_key = std::string(key);
    file.columns = size(6, "columns");
    file.rows = size(7, "rows");
    file.ansi = flag(8, "ANSI");
    file.ripscrip = flag(9, "RIPscrip");
    file.cterm_version = text_in_cp437(10, "CTerm version", false);
    logoff();
    charset();
    file.language = text_in_cp437(13, "language", false);
    file.board_software = text_in_cp437(14, "board's software", false);
    file.board_name = text_in_cp437(15, "board's name", true);
    file.sysop_name = text_in_cp437(16, "sysop's name", false);
    access();
    long long node;
    if (!parse_decimal(field(18), 0, 32767, node)) refuse(18, "the node must be a number 0-32767");
    file.node = static_cast<int>(node);
    file.local_display = flag(19, "the local display");
    // Lines a newer minor version appends are not the door's business,
    // but they must still be text.
    for (int number = FIELDS + 1; number <= static_cast<int>(lines.size()); ++number) {
      std::string cp437;
      if (!utf8_to_cp437(field(number).data(), field(number).size(), cp437)) refuse(number, "not UTF-8");
    }
  }
};

// The lines of the file, each without its LF or CR LF.
void split_lines(const std::string& bytes, std::vector<std::string_view>& lines) {
  if (bytes.size() > BBSDEV_DRP_MOST_BYTES) throw Refusal{0, "longer than 65536 bytes"};
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) throw Refusal{1, "a byte-order mark"};
  std::size_t start = 0;
  while (start < bytes.size()) {
    const int number = static_cast<int>(lines.size()) + 1;
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) throw Refusal{number, "the line has no end (the file is cut short)"};
    std::size_t length = end - start;
    if (length > 0 && bytes[end - 1] == '\r') --length;
    const std::string_view line(bytes.data() + start, length);
    for (char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == '\r') throw Refusal{number, "a carriage return inside the line"};
      if (byte < 0x20 || byte == 0x7F) throw Refusal{number, "a control character"};
    }
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.size() < FIELDS) throw Refusal{static_cast<int>(lines.size()) + 1, "the line is missing (19 are needed)"};
}

BbsdevDropFile g_read;
bool g_has_read = false;

}  // namespace

bool PARSE_BBSDEV_DRP(const std::string& bytes, std::int64_t now_utc, BbsdevDropFile& file, int& line,
                      std::string& why) {
  std::vector<std::string_view> lines;
  BbsdevDropFile parsed;
  try {
    split_lines(bytes, lines);
    Parser{lines, parsed, now_utc}.parse();
  } catch (const Refusal& refusal) {
    line = refusal.line;
    why = refusal.why;
    return false;
  }
  file = std::move(parsed);
  return true;
}

const BbsdevDropFile* BBSDEV_DRP_READ() { return g_has_read ? &g_read : nullptr; }

void READ_BBSDEV_DRP() {
  g_has_read = false;
  const char* named = bbsdev_drop_file_path();
  if (*named) {
    // A Linux path the board gave in full: shown as given, not as a DOS name.
    std::strncpy(GFILENAME, named, sizeof GFILENAME - 1);
    GFILENAME[sizeof GFILENAME - 1] = '\0';
    if (!FILE_EXISTS(named)) {
      dos_printf("\xfe ERROR: %s not found!\a\a\n", GFILENAME);
      dos_exit(1);
    }
    GFILE = dos_fopen(named, "rb");
    if (!GFILE) {
      dos_printf("\xfe ERROR opening file: %s!\a\a\n", GFILENAME);
      dos_exit(1);
    }
  } else {
    open_drop_file("BBSDEV.DRP", "rb");
  }
  std::string bytes;
  char chunk[4096];
  std::size_t n;
  while ((n = dos_fread(chunk, 1, sizeof chunk, GFILE)) > 0 && bytes.size() <= BBSDEV_DRP_MOST_BYTES) {
    bytes.append(chunk, n);
  }
  close_drop_file();

  BbsdevDropFile file;
  int line = 0;
  std::string why;
  const std::int64_t now = utc_time();
  if (!PARSE_BBSDEV_DRP(bytes, now, file, line, why)) {
    drop_file_error(line, why.c_str());
  }

  using Comm = BbsdevDropFile::Comm;
  switch (file.comm) {
    case Comm::local:
      KZSERIALPORT = 0;
      break;
    case Comm::stdio:
      KZSERIALPORT = 1;
      hand_over_line(1, -1, HandedOverKind::stdio);
      break;
    case Comm::socket:
      KZSERIALPORT = 1;
      hand_over_line(1, file.socket, HandedOverKind::serial);
      break;
    case Comm::serial:
      KZSERIALPORT = 1;
      hand_over_device(1, file.device.c_str());
      break;
    case Comm::uart: {
      KZSERIALPORT = static_cast<std::int16_t>(file.uart_port);
      // The port's own line is the standard one; any other is named.
      const int standard_irq = file.uart_port % 2 == 1 ? 4 : 3;
      KZNONSTANDARDIRQ = static_cast<std::int16_t>(file.uart_irq == standard_irq ? 0 : file.uart_irq);
      KZFOSSIL = 0;
      break;
    }
    case Comm::fossil:
      KZSERIALPORT = static_cast<std::int16_t>(file.fossil_port);
      if (!KZDETECTFOSSIL()) drop_file_error(2, "fossil, but no FOSSIL driver is installed (DOORKIT_FOSSIL=1)");
      break;
    case Comm::winserial:
      break;  // refused by the parser
  }
  if ((file.comm == Comm::uart || file.comm == Comm::fossil) && !com_port_wired(KZSERIALPORT)) {
    const std::string unwired = std::string(file.comm == Comm::uart ? "uart" : "fossil") + " on COM" +
                            std::to_string(KZSERIALPORT) + ", but no line is wired to it (DOORKIT_COM" +
                            std::to_string(KZSERIALPORT) + ")";
    drop_file_error(2, unwired.c_str());
  }
  if (file.comm == Comm::socket || file.comm == Comm::serial) check_handed_over_line(3);
  KZBAUDRATE = file.comm == Comm::local ? 0 : speed_of_unnamed_line();
  if (file.comm != Comm::local) set_caller_charset(KZSERIALPORT, file.utf8);

  COPY_STRING_GLOBAL(KZALIAS, file.alias.c_str());
  COPY_STRING_GLOBAL(KZUSERNAME, file.alias.c_str());
  COPY_STRING_GLOBAL(KZUSERKEY, file.user_key.c_str());
  SET_CALLER_SIZE(file.rows, file.columns);
  KZANSICOLOR = file.ansi ? 1 : 0;
  KZLOGOFFTIME = file.logoff_limited ? file.logoff_utc : KZNOLOGOFFTIME;
  KZMINUTESLEFT = static_cast<std::int16_t>(KZTIMELEFT());
  COPY_STRING_GLOBAL(KZBBSNAME, file.board_name.c_str());
  if (!file.sysop_name.empty()) COPY_STRING_GLOBAL(KZSYSOPNAME, file.sysop_name.c_str());
  KZSECURITYLEVEL = file.access == BbsdevDropFile::Access::sysop     ? SYSOP_LEVEL
                    : file.access == BbsdevDropFile::Access::cosysop ? COSYSOP_LEVEL
                                                                     : static_cast<std::int16_t>(file.level);
  KZNODE = static_cast<std::int16_t>(file.node);
  g_read = std::move(file);
  g_has_read = true;
}
