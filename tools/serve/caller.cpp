/*
 * Turns what a connection said about itself into a checked caller, and derives a lasting key and a
 * character set from that. The handshake path splits the fields into tag, handle and terminal
 * type, testing each part and stopping at the first that fails. The handle goes through the name
 * cleaning, which itself rests on the UTF-8 check. The key is made from listener, tag and handle,
 * so those must be filled in before it is asked for.
 */
#include "tools/serve/caller.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cctype>

#include "host/files/cp437.h"
#include "host/files/utf8.h"

namespace serve {

namespace {

// Folds A-Z only, whatever the locale, so the bytes of a UTF-8 character pass through untouched.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool has_tag(const std::string& field) { return !field.empty() && field[0] == '['; }

}  // namespace

bool is_utf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const host::Utf8Char c = host::utf8_decode(bytes + i, text.size() - i);
    if (c.status != host::Utf8Char::ok) return false;
    i += c.length;
  }
  return true;
}

bool name_as_utf8(const std::string& bytes, std::string& name) {
  std::string text;
  if (is_utf8(bytes)) {
    text = bytes;
  } else {
    // One malformed byte makes the whole name code page 437: 4A 81 72 67 becomes "Jürg". Bytes
    // below 80 stay as they are, so the control check below still sees them.
    for (unsigned char c : bytes) text += c < 0x80 ? std::string(1, static_cast<char>(c)) : host::cp437_to_utf8(c);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The mask keeps the top three bits, so C2 85 is refused while C2 A0, the no-break space,
    // passes.
    const unsigned char c = text[i];
    // C0 controls, DEL, and the C1 controls U+0080-U+009F (C2 80 - C2 9F).
    if (c < 0x20 || c == 0x7F || (c == 0xC2 && i + 1 < text.size() && (text[i + 1] & 0xE0) == 0x80)) return false;
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  name = text.substr(first, text.find_last_not_of(' ') - first + 1);
  return true;
}

bool valid_tag(const std::string& tag) {
  // The empty test must come first, as tag[0] is read after it. Demanding a letter or digit in
  // front also rules out "." and ".." as folder names.
  if (tag.empty() || tag.size() > 32 || !std::isalnum(static_cast<unsigned char>(tag[0]))) return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

// A false return can leave the tag or handle already changed, so the caller is usable only after
// true.
bool caller_from_handshake(const RloginFields& fields, bool client_field, Caller& caller, std::string& why) {
  // When both fields start with a bracket, the server field is taken as the tagged one.
  const bool server_tagged = has_tag(fields.server_user);
  const std::string& tagged = server_tagged ? fields.server_user : fields.client_user;
  const std::string& other = server_tagged ? fields.client_user : fields.server_user;
  std::string handle = other;
  caller.tag.clear();
  if (has_tag(tagged)) {
    const std::size_t close = tagged.find(']');
    // An unclosed bracket gives an empty tag, which valid_tag refuses, so the code below can count
    // on a real position in close.
    caller.tag = close == std::string::npos ? "" : tagged.substr(1, close - 1);
    if (!valid_tag(caller.tag)) {
      why = "the board tag is not 1-32 letters, digits, '_', '.' or '-'";
      return false;
    }
    // "[ABC]Ann" gives tag ABC and handle Ann, whatever the other field holds; a bare "[ABC]"
    // leaves the handle to the other field.
    if (close + 1 < tagged.size()) handle = tagged.substr(close + 1);
  } else {
    // Clients differ in which field holds the name and which a password.
    const std::string& chosen = client_field ? fields.client_user : fields.server_user;
    handle = chosen.empty() ? (client_field ? fields.server_user : fields.client_user) : chosen;
  }
  if (!name_as_utf8(handle, caller.handle)) {
    why = "the handshake names no caller, or a name with control characters";
    return false;
  }
  const std::string& terminal = fields.terminal;
  const std::size_t slash = terminal.find('/');
  // "ansi/9600" gives the type "ansi"; without a slash the whole field is the type. The speed is
  // checked but not kept, and either part may be empty.
  caller.terminal = terminal.substr(0, slash);
  const std::string speed = slash == std::string::npos ? "" : terminal.substr(slash + 1);
  const bool type_ok = std::all_of(caller.terminal.begin(), caller.terminal.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '+';
  });
  const bool speed_ok = std::all_of(speed.begin(), speed.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!type_ok || !speed_ok) {
    why = "the terminal field is not TYPE/SPEED";
    return false;
  }
  caller.listener = "rlogin";
  return true;
}

// Changing the order, the separators or the case folding would give existing callers new keys.
std::string user_key(const Caller& caller) {
  // Each part ends in NUL, which none of them can hold, so two different
  // callers never hash the same text.
  const std::string text = caller.listener + '\0' + caller.tag + '\0' + lower(caller.handle) + '\0';
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string key;
  for (std::uint8_t b : digest) {
    key.push_back(HEX[b >> 4]);
    key.push_back(HEX[b & 15]);
  }
  return key;
}

std::string charset_of_terminal(const std::string& terminal) {
  const std::string type = lower(terminal);
  for (const char* pc : {"ansi", "ansi-bbs", "pcansi", "syncterm", "cp437", "ibm437", "scoansi"}) {
    if (type == pc) return "IBM437";
  }
  for (const char* tail : {"utf8", "utf-8"}) {
    const std::string t = tail;
    // The length test keeps the subtraction from wrapping below zero. "xterm-utf8" matches here,
    // and so does "ansi-utf8", since the list above takes whole names only.
    if (type.size() >= t.size() && type.compare(type.size() - t.size(), t.size(), t) == 0) return "UTF-8";
  }
  return "";
}

}  // namespace serve
