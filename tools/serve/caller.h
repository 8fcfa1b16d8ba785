// Who a caller is, from what their connection said: the rlogin handshake's
// fields or the name a telnet caller typed. Boards put the caller's handle
// in one field and "[TAG]handle" in the other, the tag naming the board.
// The field not used for the handle is never kept: clients put passwords
// and door codes there.
#pragma once

#include <string>

#include "tools/serve/rlogin.h"

namespace serve {

struct Caller {
  std::string listener;  // "rlogin" or "telnet"
  std::string peer;      // the address it came from, for the log
  std::string tag;       // the board's tag; empty without one
  std::string handle;    // UTF-8
  std::string terminal;  // the terminal type, without its speed
  int rows = 0, columns = 0;  // 0: not told
  std::string charset;        // IBM437 or UTF-8; empty: not known yet
};

// Fills `caller` from a finished handshake; false with `why` for a field
// the door cannot be given. Without a tag the handle is the server field,
// or the client field with `client_field` (the other when it is empty).
bool caller_from_handshake(const RloginFields& fields, bool client_field, Caller& caller, std::string& why);

// A caller's name as the door gets it: UTF-8 kept, anything else read as
// code page 437 (the set of the boards that send it), spaces trimmed; false
// when nothing is left or it holds control characters.
bool name_as_utf8(const std::string& bytes, std::string& name);

// Whether `text` is well-formed UTF-8.
bool is_utf8(const std::string& text);

// A tag is 1-32 letters, digits, '_', '.' and '-', starting with a letter
// or digit: it names a folder.
bool valid_tag(const std::string& tag);

// The caller's stable key: the same listener, tag and handle (letters A-Z in
// any case) always give the same key, and nothing else does.
std::string user_key(const Caller& caller);

// The character set a terminal type names: IBM437 for the PC's own
// terminals, UTF-8 for types that say so, empty for the rest.
std::string charset_of_terminal(const std::string& terminal);

}  // namespace serve
