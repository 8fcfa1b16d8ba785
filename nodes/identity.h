// Who this door's caller is, for the other nodes: the node, the board, an
// alias and a key that stays the same from call to call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nodes {

// Names, keys and activity lines are cut to this many characters.
constexpr std::size_t MOST_CHARACTERS = 80;

struct Identity {
  int node = 0;
  std::string board;
  std::string alias;
  std::string user_key;
};

// The caller of this session, from the kit's globals: KZNODE, KZBBSNAME,
// KZALIAS (KZUSERNAME when the drop file gave no alias) and the user key.
Identity caller_identity();

// The board's own key for the caller when it gave one (KZUSERKEY, from
// BBSDEV.DRP), else a key made from the board's and the caller's names
// (their case does not count).
std::string caller_user_key();
std::string fallback_user_key(std::string_view board, std::string_view user_name);

// At most `limit` characters of `text`, control bytes and DEL as '?': a
// field of the shared files never holds a line break or an escape.
std::string clean_field(std::string_view text, std::size_t limit = MOST_CHARACTERS);

}  // namespace nodes
