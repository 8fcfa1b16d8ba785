/*
 * Turns keys into the bytes a terminal sends, and names into keys and back, all from one constant
 * table. Lookups by key index the table directly with the enum's value, while a lookup by name
 * walks it row by row.
 */
#include "testing/keys.h"

#include <array>

namespace doortest {

namespace {

struct KeyEntry {
  Key key;
  std::string_view name;
  std::string_view bytes;
};

constexpr std::array<KeyEntry, 26> KEYS = {{
    {Key::Enter, "Enter", "\r"},          {Key::Escape, "Escape", "\x1b"},     {Key::Tab, "Tab", "\t"},
    {Key::Backspace, "Backspace", "\x7f"}, {Key::Insert, "Insert", "\x1b[2~"}, {Key::Delete, "Delete", "\x1b[3~"},
    {Key::Home, "Home", "\x1b[H"},        {Key::End, "End", "\x1b[F"},         {Key::PgUp, "PgUp", "\x1b[5~"},
    {Key::PgDn, "PgDn", "\x1b[6~"},       {Key::Up, "Up", "\x1b[A"},           {Key::Down, "Down", "\x1b[B"},
    {Key::Right, "Right", "\x1b[C"},      {Key::Left, "Left", "\x1b[D"},       {Key::F1, "F1", "\x1bOP"},
    {Key::F2, "F2", "\x1bOQ"},            {Key::F3, "F3", "\x1bOR"},           {Key::F4, "F4", "\x1bOS"},
    {Key::F5, "F5", "\x1b[15~"},          {Key::F6, "F6", "\x1b[17~"},         {Key::F7, "F7", "\x1b[18~"},
    {Key::F8, "F8", "\x1b[19~"},          {Key::F9, "F9", "\x1b[20~"},         {Key::F10, "F10", "\x1b[21~"},
    {Key::F11, "F11", "\x1b[23~"},        {Key::F12, "F12", "\x1b[24~"},
}};

// Indexing by enum value works while row i holds the key whose value is i: Key::Up is 10, so its
// row must be the eleventh. A swapped row stops the build here. A key added to the enum needs a
// row and a larger array size.
static_assert([] {
  for (std::size_t i = 0; i < KEYS.size(); ++i) {
    if (KEYS[i].key != static_cast<Key>(i)) return false;
  }
  return true;
}());

const KeyEntry& entry(Key key) { return KEYS[static_cast<std::size_t>(key)]; }

}  // namespace

std::string key_bytes(Key key, BackspaceSends backspace) {
  // The table holds DEL for Backspace, so BS is answered before the lookup.
  if (key == Key::Backspace && backspace == BackspaceSends::bs) return "\b";
  return std::string(entry(key).bytes);
}

// The match is exact, case included: "up" gives nullopt.
std::optional<Key> key_named(std::string_view name) {
  for (const KeyEntry& e : KEYS) {
    if (e.name == name) return e.key;
  }
  return std::nullopt;
}

std::string_view key_name(Key key) { return entry(key).name; }

}  // namespace doortest
