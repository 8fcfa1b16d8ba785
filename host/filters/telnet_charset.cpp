// The character-set option's request from a client (RFC 2066): a list of
// names, the first byte its separator, perhaps after "[TTABLE]" and a
// version byte (translation tables are not offered here).
#include <algorithm>
#include <cctype>

#include "host/filters/telnet.h"

namespace host {

namespace {

constexpr std::uint8_t ACCEPTED = 2, REJECTED = 3;

std::string upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
  // char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool names_utf8(const std::string& name) { return name == "UTF-8" || name == "UTF8"; }
bool names_cp437(const std::string& name) {
  return name == "IBM437" || name == "CP437" || name == "IBM-437" || name == "437" || name == "CSPC8CODEPAGE437";
}

void subnegotiation(std::string& out, std::uint8_t code, const std::string& text) {
  out += static_cast<char>(Telnet::IAC);
  out += static_cast<char>(Telnet::SB);
  out += static_cast<char>(Telnet::OPT_CHARSET);
  out += static_cast<char>(code);
  out += text;  // printable ASCII from the client's own list: no 0xFF
  out += static_cast<char>(Telnet::IAC);
  out += static_cast<char>(Telnet::SE);
}

}  // namespace

// Writes `agreed` only when a name is accepted; a rejection leaves the earlier value in place.
std::string answer_charset_request(const std::uint8_t* list, std::size_t size, bool utf8, bool cp437,
                                   Telnet::Charset& agreed) {
  std::string text(reinterpret_cast<const char*>(list), size);
  // Drops the eight-character marker and the version byte, so "[TTABLE]", 1, ";UTF-8" becomes
  // ";UTF-8". A bare marker leaves nothing and is rejected.
  if (text.rfind("[TTABLE]", 0) == 0) text.erase(0, std::min<std::size_t>(text.size(), 9));
  std::string reply;
  std::string cp437_name;
  if (!text.empty()) {
    const char separator = text[0];
    std::size_t start = 1;
    // `start` may equal the size after a trailing separator: substr then yields an empty name,
    // which matches nothing.
    while (start <= text.size()) {
      std::size_t end = text.find(separator, start);
      if (end == std::string::npos) end = text.size();
      const std::string name = text.substr(start, end - start);
      // Keeps 0xFF out of the echoed name, which subnegotiation() sends unescaped.
      const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
      if (printable && utf8 && names_utf8(upper(name))) {
        agreed = Telnet::Charset::utf8;
        subnegotiation(reply, ACCEPTED, name);
        return reply;
      }
      // Only remembered, since UTF-8 may still follow: ";CP437;UTF-8" gets UTF-8 when both are
      // allowed. The client's own spelling is kept for the reply.
      if (printable && cp437 && cp437_name.empty() && names_cp437(upper(name))) cp437_name = name;
      start = end + 1;
    }
  }
  if (!cp437_name.empty()) {
    agreed = Telnet::Charset::cp437;
    subnegotiation(reply, ACCEPTED, cp437_name);
    return reply;
  }
  return charset_rejection();
}

std::string charset_rejection() {
  std::string reply;
  // With no text the reply is six bytes: 255 250 42 3 255 240.
  subnegotiation(reply, REJECTED, "");
  return reply;
}

}  // namespace host
