// Keys a caller or the sysop presses, by name, as the bytes a terminal
// sends for them (the ANSI and VT100 forms callers' terminals use).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace doortest {

enum class Key {
  Enter, Escape, Tab, Backspace, Insert, Delete, Home, End, PgUp, PgDn, Up, Down, Right, Left,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// What Backspace sends: DEL (127), as most terminals do, or BS (8).
enum class BackspaceSends { del, bs };

std::string key_bytes(Key key, BackspaceSends backspace = BackspaceSends::del);
// "Enter", "Up", "PgDn", "F11", ... as in the enum; nullopt for another name.
std::optional<Key> key_named(std::string_view name);
std::string_view key_name(Key key);

}  // namespace doortest
