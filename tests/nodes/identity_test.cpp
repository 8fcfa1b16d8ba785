// The caller as the other nodes know them: from the kit's globals, with the
// board's own key for them, else one that is the same from call to call and
// differs from board to board.
#include <gtest/gtest.h>

#include "door_kit/doorkit.h"
#include "nodes/identity.h"

namespace {

TEST(Identity, TheCallerAsTheKitKnowsThemWithAKeyFromTheBoardAndName) {
  RESET_SESSION_GLOBALS();
  KZNODE = 4;
  COPY_STRING_GLOBAL(KZBBSNAME, "North BBS");
  COPY_STRING_GLOBAL(KZUSERNAME, "Ada Lovelace");
  nodes::Identity who = nodes::caller_identity();
  EXPECT_EQ(who.node, 4);
  EXPECT_EQ(who.board, "North BBS");
  EXPECT_EQ(who.alias, "Ada Lovelace");  // no alias in the drop file
  EXPECT_EQ(who.user_key, nodes::fallback_user_key("North BBS", "Ada Lovelace"));
  COPY_STRING_GLOBAL(KZALIAS, "Countess");
  EXPECT_EQ(nodes::caller_identity().alias, "Countess");
  EXPECT_EQ(nodes::caller_identity().user_key, who.user_key);  // the key is the name's, not the alias's
  // A board that keys its callers itself (BBSDEV.DRP) is taken at its word.
  COPY_STRING_GLOBAL(KZUSERKEY, "enigma-\xc3\xa9-17");
  EXPECT_EQ(nodes::caller_identity().user_key, "enigma-\xc3\xa9-17");
  COPY_STRING_GLOBAL(KZUSERNAME, "Ada Byron");
  EXPECT_EQ(nodes::caller_identity().user_key, "enigma-\xc3\xa9-17");
  COPY_STRING_GLOBAL(KZUSERKEY, "");
  EXPECT_EQ(nodes::caller_identity().user_key, nodes::fallback_user_key("North BBS", "Ada Byron"));

  struct Pair {
    const char *board_a, *name_a, *board_b, *name_b;
    bool same;
  };
  const Pair pairs[] = {
      {"North BBS", "Ada Lovelace", "NORTH bbs", "ada LOVELACE", true},
      {"North BBS", "Ada Lovelace", "South BBS", "Ada Lovelace", false},
      {"North BBS", "Ada Lovelace", "North BBS", "Ada Byron", false},
      {"ab", "c", "a", "bc", false},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(nodes::fallback_user_key(p.board_a, p.name_a) == nodes::fallback_user_key(p.board_b, p.name_b), p.same)
        << p.board_b << " / " << p.name_b;
  }
  EXPECT_LE(who.user_key.size(), nodes::MOST_CHARACTERS);
}

}  // namespace
