/*
 * Turns the kit's globals into a cleaned record of the caller. The user key is the board's own
 * when it gave one, else a hash of the board's and the user's names, so the same names give the
 * same key on a later call.
 */
#include "nodes/identity.h"

#include <cstdio>

#include "door_kit/doorkit.h"

namespace nodes {
namespace {

// The stable key the board's drop file gave (BBSDEV.DRP's), empty when it
// gave none.
std::string board_user_key() { return KZUSERKEY; }

// One call's result can seed the next, which hashes several parts as one run of bytes. Just A to Z
// are folded, so Ada and ADA hash alike, while bytes from 0x80 up count as they are.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 14695981039346656037ULL) {
  for (const char c : text) {
    const unsigned char lower = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    hash = (hash ^ lower) * 1099511628211ULL;
  }
  return hash;
}

}  // namespace

std::string clean_field(std::string_view text, std::size_t limit) {
  std::string clean(text.substr(0, limit));
  for (char& c : clean) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return clean;
}

std::string fallback_user_key(std::string_view board, std::string_view user_name) {
  // A separator no name holds, so that "ab"+"c" and "a"+"bc" differ.
  const std::uint64_t hash = fnv1a(user_name, fnv1a("\n", fnv1a(board)));
  char key[32];
  std::snprintf(key, sizeof key, "name-%016llx", static_cast<unsigned long long>(hash));
  return key;
}

std::string caller_user_key() {
  const std::string from_board = board_user_key();
  if (!from_board.empty()) return clean_field(from_board);
  return fallback_user_key(KZBBSNAME, KZUSERNAME);
}

Identity caller_identity() {
  Identity who;
  who.node = KZNODE;
  who.board = clean_field(KZBBSNAME);
  who.alias = clean_field(KZALIAS[0] ? KZALIAS : KZUSERNAME);
  who.user_key = caller_user_key();
  return who;
}

}  // namespace nodes
