#include "testing/drop_files.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>

namespace doortest {

namespace {

// The sample caller, shared by the templates below. The rbbs, wc and pcb templates pass the name
// and city through upper(), and DORINFO1.DEF takes FIRST and LAST on separate lines.
constexpr const char* NAME = "Jane Caller";
constexpr const char* FIRST = "Jane";
constexpr const char* LAST = "Caller";
constexpr const char* ALIAS = "Janie";
constexpr const char* CITY = "Springfield, IL";
constexpr const char* PHONE = "217-555-0142";

// BBSDEV.DRP's lines of what the door reads beyond the caller.
constexpr int BBSDEV_COMM = 2, BBSDEV_PARAMETER = 3, BBSDEV_KEY = 5, BBSDEV_COLUMNS = 6, BBSDEV_ROWS = 7,
              BBSDEV_RIPSCRIP = 9, BBSDEV_LOGOFF = 11, BBSDEV_CHARSET = 12, BBSDEV_BOARD = 15, BBSDEV_SYSOP = 16,
              BBSDEV_ACCESS = 17, BBSDEV_DISPLAY = 19;

// The cast to unsigned char is needed because toupper() is undefined for negative values other
// than EOF, which a plain char holding a byte above 127 can be.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A fixed-width field of a PCBoard record: the text, space-padded.
void put_field(std::string& record, std::size_t offset, std::size_t width, const std::string& text) {
  // Text longer than the field is cut and shorter text padded, so exactly `width` bytes replace
  // `width` bytes and no later offset in the record moves. "38400" fills a width of 5 exactly;
  // "300" becomes "300" and two spaces.
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  record.replace(offset, width, field);
}

// RFC 3339 in UTC, as BBSDEV.DRP writes its logoff time.
std::string utc_timestamp(std::time_t at) {
  // The result is 20 characters, as in 2026-08-29T20:00:00Z, so 32 bytes hold it with its
  // terminator. The Z is only true because gmtime_r() breaks the time down in UTC.
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

const char* yes_no(bool on) { return on ? "Y" : "N"; }

// Wildcat!'s speed codes.
int wildcat_speed_code(long baud) {
  // The codes do not rise with the speed, so this has to be a table. A speed without a code gives
  // -1, which baud() takes as leave the line alone.
  switch (baud) {
    case 2400: return 0;
    case 300: return 1;
    case 1200: return 2;
    case 9600: return 3;
    case 19200: return 4;
    case 0: return 5;
    default: return -1;
  }
}

}  // namespace

DropFile::DropFile(Board board, std::string file_name, std::vector<std::string> lines)
    : board_(board), file_name_(std::move(file_name)), lines_(std::move(lines)) {}

DropFile DropFile::door_sys() {
  return DropFile(Board::gap, "DOOR.SYS",
                  {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", NAME, CITY, PHONE, "217-555-0143",
                   "SECRET", "50", "12", "12/20/26", "3600", "60", "GR", "23", "N", "1,2,3", "1", "12/31/27", "42",
                   "Z", "3", "17", "0", "9999", "01/15/70", "C:\\BBS\\", "C:\\BBS\\GEN\\", "Sam Sysop", ALIAS,
                   "00:00", "Y", "Y", "Y", "7", "0", "12/20/26", "21:30", "20:15", "9999", "0", "120", "840",
                   "Regular caller", "5", "12"});
}

DropFile DropFile::dorinfo1_def() {
  return DropFile(Board::rbbs, "DORINFO1.DEF",
                  {"QUELLIX TEST BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", upper(FIRST), upper(LAST),
                   upper(CITY), "1", "50", "60", "0"});
}

DropFile DropFile::callinfo_bbs() {
  return DropFile(Board::wc, "CALLINFO.BBS",
                  {upper(NAME), "4", upper(CITY), "50", "60", "COLOR", "SECRET", "17", "12", "13:28",
                   "13:28 12/20/26", "ABCDEFGHIJKLMNOYZ", "0", "100", "0", "1000", PHONE, "12/20/26 13:28", "EXPERT",
                   "Zmodem", "12/01/26", "42", "23", "808", "3", "12", "8", "REMOTE", "COM1", "01/15/70", "38400",
                   "FALSE", "MNP/ARQ Connection", "12/20/26 14:28", "1", "1"});
}

DropFile DropFile::sfdoors_dat() {
  return DropFile(Board::sf, "SFDOORS.DAT",
                  {"17", NAME, "SECRET", FIRST, "38400", "1", "60", "48480", "C:\\SPITFIRE", "TRUE", "50", "3",
                   "12", "60", "48480", "0", "FALSE", "FALSE", "FALSE", "38400", "TRUE", "1", "2", "1", "20", "0",
                   "1048576", "0", "120", "340", PHONE, CITY});
}

DropFile DropFile::chain_txt() {
  return DropFile(Board::wwiv, "CHAIN.TXT",
                  {"17", ALIAS, NAME, "", "35", "F", "100", "12/20/26", "80", "25", "50", "0", "0", "1", "1",
                   "3600.000", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "261220.LOG", "38400", "1",
                   "Quellix Test BBS", "Sam Sysop", "48480", "720", "120", "3", "340", "12", "8N1", "38400", "1"});
}

DropFile DropFile::zynbbs_sys() {
  return DropFile(Board::zynbbs, "ZYNBBS.SYS",
                  {"17", NAME, "SECRET", "50", "12/20/26", "Y", "60", PHONE, CITY, "42", "1", "1", "38400", "38400",
                   "8N1", "Y", "0", "23", ALIAS});
}

DropFile DropFile::pcboard_sys() {
  DropFile d(Board::pcb, "PCBOARD.SYS", {});
  // Only the fields the kit reads carry the caller; the rest hold what a
  // PCBoard 14 writes for a quiet call.
  d.pcboard_.assign(128, ' ');
  // The replacement is exactly 11 characters long, so the record stays at 128 bytes and the
  // offsets below hold.
  d.pcboard_.replace(0, 11, "-1 0-1-1 -1");
  d.users_.assign(400, ' ');
  // From offset 100 on the users record is zero bytes, not spaces. This has to come before the
  // security level is stored at offset 107, which lies inside that range.
  d.users_.replace(100, 300, std::string(300, '\0'));
  d.pcboard_[11] = 'Y';
  put_field(d.pcboard_, 18, 5, "38400");
  put_field(d.pcboard_, 84, 25, upper(NAME));
  // minutes() and node() index straight into pcboard_, so they can only be called once the record
  // has been given its length.
  d.minutes(60);
  d.node(1);
  d.pcboard_[125] = '1';
  put_field(d.users_, 0, 25, upper(NAME));
  put_field(d.users_, 25, 24, upper(CITY));
  put_field(d.users_, 49, 12, "SECRET");
  put_field(d.users_, 61, 13, PHONE);
  // The level is stored as one raw byte of value 50, not as the digits "50".
  d.users_[107] = static_cast<char>(50);
  return d;
}

DropFile DropFile::door32_sys() {
  return DropFile(Board::door32, "DOOR32.SYS",
                  {"2", "3", "38400", "Quellix Test Board 1.0", "17", NAME, ALIAS, "50", "60", "1", "1"});
}

DropFile DropFile::bbsdev_drp() {
  DropFile d(Board::bbsdev, "BBSDEV.DRP",
             {"1.0", "socket", "3", NAME, "quellix-test-17", "80", "25", "Y", "N", "", "", "IBM437", "en",
              "Quellix Test Board 1.0", "Quellix Test BBS", "Sam Sysop", "50", "1", "Y"});
  d.logoff_minutes_ = 60;
  return d;
}

// The switch has no default, so a compiler that checks enum switches can point here when a family
// is added. The return after it serves only a value outside the enumerators.
DropFile DropFile::of(Board board) {
  switch (board) {
    case Board::gap: return door_sys();
    case Board::rbbs: return dorinfo1_def();
    case Board::wc: return callinfo_bbs();
    case Board::sf: return sfdoors_dat();
    case Board::wwiv: return chain_txt();
    case Board::zynbbs: return zynbbs_sys();
    case Board::pcb: return pcboard_sys();
    case Board::door32: return door32_sys();
    case Board::bbsdev: return bbsdev_drp();
  }
  return door_sys();
}

// The setters return a reference to the temporary that door_sys() made; returning by value copies
// it out before the temporary dies.
DropFile DropFile::enigma_door_sys() { return door_sys().line(1, "COM0:").lower_case_name(); }

DropFile DropFile::enigma_door32_sys() { return door32_sys().door32_line(2, -1).lower_case_name(); }

// Rows and columns travel only in the environment list, as the DOOR32.SYS lines have no place set
// for them here.
DropFile DropFile::vision3_door32_sys(int rows, int columns) {
  return door32_sys()
      .door32_line(0, 0)
      .environment("DOOR_SOCKET_FD", "3")
      .environment("LINES", std::to_string(rows))
      .environment("COLUMNS", std::to_string(columns));
}

DropFile DropFile::enigma_bbsdev_drp() {
  return bbsdev_drp().comm("stdio").line(14, "ENiGMA 0.0.14").line_ends("\n").path_in("BBSDEV_DRP");
}

std::string DropFile::board_type() const {
  switch (board_) {
    case Board::gap: return "GAP";
    case Board::rbbs: return "RBBS";
    case Board::wc: return "WC";
    case Board::sf: return "SF";
    case Board::wwiv: return "WWIV";
    case Board::zynbbs: return "ZYNBBS";
    case Board::pcb: return "PCB";
    case Board::door32: return "DOOR32";
    case Board::bbsdev: return "BBSDEV";
  }
  return "GAP";
}

DropFile& DropFile::file_name(std::string name) {
  file_name_ = std::move(name);
  return *this;
}

DropFile& DropFile::lower_case_name() {
  // Only the name changes, not the contents. For the pcb family files() also looks at this name to
  // choose between USERS and users.
  for (char& c : file_name_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}

DropFile& DropFile::line_ends(std::string ends) {
  line_ends_ = std::move(ends);
  return *this;
}

int DropFile::line_of(int gap, int rbbs, int wc, int sf, int wwiv, int zynbbs, int door32, int bbsdev) const {
  switch (board_) {
    case Board::gap: return gap;
    case Board::rbbs: return rbbs;
    case Board::wc: return wc;
    case Board::sf: return sf;
    case Board::wwiv: return wwiv;
    case Board::zynbbs: return zynbbs;
    case Board::door32: return door32;
    case Board::bbsdev: return bbsdev;
    case Board::pcb: return 0;
  }
  return 0;
}

DropFile& DropFile::set(int number, std::string value) {
  if (number > 0) line(number, std::move(value));
  return *this;
}

DropFile& DropFile::caller(const std::string& full_name) {
  if (board_ == Board::rbbs) {
    const std::size_t space = full_name.find(' ');
    set(7, upper(full_name.substr(0, space)));
    return set(8, space == std::string::npos ? "" : upper(full_name.substr(space + 1)));
  }
  if (board_ == Board::pcb) {
    // The name is in both records, so both are changed to keep them agreeing. It is stored in the
    // case given, though the template writes it in capitals.
    put_field(pcboard_, 84, 25, full_name);
    put_field(users_, 0, 25, full_name);
    return *this;
  }
  return set(line_of(10, 0, 1, 2, 3, 2, 6, 4), full_name);
}

DropFile& DropFile::alias(const std::string& alias) { return set(line_of(36, 0, 0, 0, 2, 19, 7, 4), alias); }

DropFile& DropFile::city(const std::string& city) {
  if (board_ == Board::pcb) {
    put_field(users_, 25, 24, city);
    return *this;
  }
  return set(line_of(11, 9, 3, 32, 0, 9, 0, 0), city);
}

DropFile& DropFile::phone(const std::string& phone) {
  if (board_ == Board::pcb) {
    put_field(users_, 61, 13, phone);
    return *this;
  }
  return set(line_of(12, 0, 17, 31, 0, 8, 0, 0), phone);
}

DropFile& DropFile::security(int level) {
  if (board_ == Board::pcb) {
    // One byte holds the level, so only its low eight bits are kept.
    users_[107] = static_cast<char>(level);
    return *this;
  }
  return set(line_of(15, 11, 4, 11, 11, 4, 8, BBSDEV_ACCESS), std::to_string(level));
}

DropFile& DropFile::minutes(int minutes_left) {
  if (board_ == Board::pcb) {
    // Two bytes, low byte first: 300 minutes is 0x012C, so offset 109 gets 0x2C and offset 110
    // gets 0x01.
    pcboard_[109] = static_cast<char>(minutes_left & 0xFF);
    pcboard_[110] = static_cast<char>(minutes_left >> 8 & 0xFF);
    return *this;
  }
  if (board_ == Board::bbsdev) {
    // Kept as a span, not a time, so that the count starts when files() is called. A call after
    // logoff_at() replaces the fixed time again.
    logoff_minutes_ = minutes_left;
    return *this;
  }
  // wwiv counts in seconds: 45 minutes becomes "2700.000".
  if (board_ == Board::wwiv) return set(16, std::to_string(minutes_left * 60) + ".000");
  if (board_ == Board::gap) set(18, std::to_string(minutes_left * 60));
  return set(line_of(19, 12, 5, 7, 0, 7, 9, 0), std::to_string(minutes_left));
}

DropFile& DropFile::node(int node) {
  if (board_ == Board::pcb) {
    // The node is a raw byte, unlike the port at offset 125, which com_port() stores as a digit
    // character.
    pcboard_[111] = static_cast<char>(node);
    return *this;
  }
  return set(line_of(4, 0, 35, 24, 0, 11, 11, 18), std::to_string(node));
}

DropFile& DropFile::com_port(int port) {
  const std::string n = std::to_string(port);
  switch (board_) {
    case Board::gap: return set(1, "COM" + n + ":");
    case Board::rbbs: return set(4, "COM" + n);
    case Board::wc: return set(29, "COM" + n);
    case Board::pcb: pcboard_[125] = static_cast<char>('0' + port); return *this;
    case Board::door32: return set(1, port == 0 ? "0" : line(1) == "0" ? "2" : line(1));
    case Board::bbsdev: {
      // The PC's own COM ports, on their standard addresses and lines.
      static constexpr const char* PORTS[] = {"3F8,4", "2F8,3", "3E8,4", "2E8,3"};
      // Ports 1 to 4 index the table from 0, so port 2 gives "2F8,3". Port 0 and numbers outside
      // the table become a local call with an empty parameter.
      return port >= 1 && port <= 4 ? comm("uart", PORTS[port - 1]) : comm("local");
    }
    default: return set(line_of(0, 0, 0, 6, 21, 12, 0, 0), n);
  }
}

DropFile& DropFile::local_call() {
  // com_port(0) alone is enough for gap. Other families also mark the call on their speed line, so
  // the port must be changed together with it; door32 sets its handle to 0 along with the type.
  switch (board_) {
    case Board::pcb: put_field(pcboard_, 18, 5, "Local"); return com_port(0);
    case Board::door32: return door32_line(0, 0);
    case Board::wc: return com_port(0).set(2, "5");
    case Board::wwiv: return com_port(0).set(20, "KB");
    case Board::gap: return com_port(0);
    default: return com_port(0).baud(0);
  }
}

DropFile& DropFile::baud(long bits_per_second) {
  const std::string n = std::to_string(bits_per_second);
  switch (board_) {
    case Board::rbbs: return set(5, n + " BAUD,N,8,1");
    case Board::wc: {
      const int code = wildcat_speed_code(bits_per_second);
      return code < 0 ? *this : set(2, std::to_string(code));
    }
    case Board::pcb: put_field(pcboard_, 18, 5, n); return *this;
    default: return set(line_of(2, 0, 0, 5, 20, 13, 3, 0), n);
  }
}

DropFile& DropFile::ansi(bool on) {
  switch (board_) {
    case Board::gap: return set(20, on ? "GR" : "NG");
    case Board::rbbs: return set(10, on ? "1" : "0");
    case Board::wc: return set(6, on ? "COLOR" : "MONO");
    case Board::sf: return set(10, on ? "TRUE" : "FALSE");
    case Board::wwiv: return set(14, on ? "1" : "0");
    case Board::zynbbs: return set(6, on ? "Y" : "N");
    case Board::pcb: pcboard_[11] = on ? 'Y' : 'N'; return *this;
    case Board::door32: return set(10, on ? "1" : "0");
    case Board::bbsdev: return set(8, yes_no(on));
  }
  return *this;
}

DropFile& DropFile::door32_line(int comm_type, int handle) {
  if (board_ != Board::door32) return *this;
  set(1, std::to_string(comm_type));
  return set(2, std::to_string(handle));
}

DropFile& DropFile::comm(std::string type, std::string parameter) {
  if (board_ != Board::bbsdev) return *this;
  set(BBSDEV_COMM, std::move(type));
  return set(BBSDEV_PARAMETER, std::move(parameter));
}

DropFile& DropFile::user_key(std::string key) { return board_ == Board::bbsdev ? set(BBSDEV_KEY, std::move(key)) : *this; }

DropFile& DropFile::window(int rows, int columns) {
  if (board_ != Board::bbsdev) return *this;
  // The mark keeps fill_in_terminal() from overwriting the size. That method sets its values
  // through here as well, so a second fill keeps the first one's size.
  window_set_ = true;
  set(BBSDEV_COLUMNS, std::to_string(columns));
  return set(BBSDEV_ROWS, std::to_string(rows));
}

DropFile& DropFile::ripscrip(bool on) { return board_ == Board::bbsdev ? set(BBSDEV_RIPSCRIP, yes_no(on)) : *this; }

DropFile& DropFile::logoff_at(std::string rfc3339) {
  return board_ == Board::bbsdev ? set(BBSDEV_LOGOFF, std::move(rfc3339)) : *this;
}

DropFile& DropFile::no_time_limit() { return logoff_at(""); }

DropFile& DropFile::character_set(std::string iana_name) {
  if (board_ != Board::bbsdev) return *this;
  charset_set_ = true;
  return set(BBSDEV_CHARSET, std::move(iana_name));
}

DropFile& DropFile::board_name(std::string name) { return board_ == Board::bbsdev ? set(BBSDEV_BOARD, std::move(name)) : *this; }

DropFile& DropFile::sysop_name(std::string name) { return board_ == Board::bbsdev ? set(BBSDEV_SYSOP, std::move(name)) : *this; }

DropFile& DropFile::access(std::string level) { return board_ == Board::bbsdev ? set(BBSDEV_ACCESS, std::move(level)) : *this; }

DropFile& DropFile::local_display(bool on) { return board_ == Board::bbsdev ? set(BBSDEV_DISPLAY, yes_no(on)) : *this; }

// Window and character set are checked apart, so a test can fix one and still take the other from
// the terminal.
void DropFile::fill_in_terminal(int rows, int columns, bool utf8) {
  if (board_ != Board::bbsdev) return;
  if (!window_set_) window(rows, columns);
  if (!charset_set_) character_set(utf8 ? "UTF-8" : "IBM437");
}

DropFile& DropFile::line(int number, std::string value) {
  if (number < 1) return *this;
  // A logoff line set by hand must win over the span kept by minutes(); otherwise files() would
  // overwrite it.
  if (board_ == Board::bbsdev && number == BBSDEV_LOGOFF) logoff_minutes_ = -1;
  if (static_cast<std::size_t>(number) > lines_.size()) lines_.resize(static_cast<std::size_t>(number));
  lines_[static_cast<std::size_t>(number) - 1] = std::move(value);
  return *this;
}

// A line outside the file reads as an empty string, the same as a line that is there but empty.
// The reference may dangle once the lines are changed.
const std::string& DropFile::line(int number) const {
  static const std::string none;
  return number >= 1 && static_cast<std::size_t>(number) <= lines_.size() ? lines_[static_cast<std::size_t>(number) - 1]
                                                                          : none;
}

DropFile& DropFile::pcboard_bytes(std::size_t offset, const std::string& bytes) {
  // Writing past the end pads the gap with spaces and makes the record longer than its usual size.
  // In other families the bytes are kept but files() does not write them.
  if (pcboard_.size() < offset + bytes.size()) pcboard_.resize(offset + bytes.size(), ' ');
  pcboard_.replace(offset, bytes.size(), bytes);
  return *this;
}

DropFile& DropFile::users_bytes(std::size_t offset, const std::string& bytes) {
  if (users_.size() < offset + bytes.size()) users_.resize(offset + bytes.size(), ' ');
  users_.replace(offset, bytes.size(), bytes);
  return *this;
}

DropFile& DropFile::truncate_to(int count) {
  // This only shortens. A setter called afterwards for a line beyond the cut makes the file grow
  // again, so cut last.
  if (count >= 0 && static_cast<std::size_t>(count) < lines_.size()) lines_.resize(static_cast<std::size_t>(count));
  return *this;
}

DropFile& DropFile::byte_order_mark() {
  byte_order_mark_ = true;
  return *this;
}

DropFile& DropFile::no_last_line_end() {
  last_line_end_ = false;
  return *this;
}

DropFile& DropFile::environment(std::string name, std::string value) {
  environment_.emplace_back(std::move(name), std::move(value));
  return *this;
}

DropFile& DropFile::path_in(std::string variable) {
  path_variable_ = std::move(variable);
  return *this;
}

bool DropFile::names_the_line() const {
  // For door32 the comm type does not matter, so a local call counts too. For bbsdev only the
  // socket type does, unless DOOR_SOCKET_FD is in the environment.
  return board_ == Board::door32 || (board_ == Board::bbsdev && line(BBSDEV_COMM) == "socket") ||
         std::any_of(environment_.begin(), environment_.end(), [](const auto& v) { return v.first == "DOOR_SOCKET_FD"; });
}

std::vector<std::pair<std::string, std::string>> DropFile::files() const {
  if (board_ == Board::pcb) {
    std::string users_name = "USERS";
    // One lower-case letter in the main file's name is enough to make the second name lower case
    // as well.
    if (std::any_of(file_name_.begin(), file_name_.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }))
      users_name = "users";
    return {{file_name_, pcboard_}, {users_name, users_}};
  }
  // Work on a copy, so the object keeps its span and each call reckons the logoff time afresh. A
  // file cut to fewer than 11 lines gets no time, as that would undo the cut.
  std::vector<std::string> lines = lines_;
  if (board_ == Board::bbsdev && logoff_minutes_ >= 0 && lines.size() >= BBSDEV_LOGOFF)
    lines[BBSDEV_LOGOFF - 1] = utc_timestamp(std::time(nullptr) + logoff_minutes_ * 60);
  std::string text = byte_order_mark_ ? "\xEF\xBB\xBF" : "";
  for (const std::string& l : lines) text += l + line_ends_;
  // Each line was given an end above, so the last one is dropped by its own length, two bytes for
  // CR LF and one for LF. With no lines there is nothing to drop.
  if (!last_line_end_ && !lines.empty()) text.resize(text.size() - line_ends_.size());
  return {{file_name_, text}};
}

bool DropFile::write(const std::string& folder) const {
  for (const auto& [name, bytes] : files()) {
    // Binary mode, so the line ends and record bytes go out unchanged. The folder must exist
    // already.
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A stream that failed to open fails here too, so one check covers opening and writing. Files
    // written before the failure stay in place.
    if (!out.flush()) return false;
  }
  return true;
}

std::string DoorConfig::text() const {
  // The values go out exactly as they stand, an empty one as an empty line, so there are seven
  // line ends as long as no field holds one itself. Whoever wants the defaults for board_type and
  // drop_folder must fill them in first.
  return board_type + "\r\n" + drop_folder + "\r\n" + board_name + "\r\n" + sysop_name + "\r\n" +
         std::to_string(locked_speed) + "\r\n" + port_setting + "\r\n" + emulation + "\r\n";
}

}  // namespace doortest
