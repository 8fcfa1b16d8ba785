// Arbitrary bytes as what an rlogin client sends quellix-serve, in two
// pieces split where the first byte says: the handshake, then who the
// caller is and the drop file the door would get. Whatever the handle, the
// drop file has its 19 lines and not one more; the same bytes typed at the
// telnet name prompt give a line of at most 80 bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/serve/caller.h"
#include "tools/serve/drop_file.h"
#include "tools/serve/name_prompt.h"
#include "tools/serve/rlogin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz_support::check;
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = data[0] % (bytes.size() + 1);
  serve::RloginHandshake handshake;
  handshake.feed(bytes.data(), split);
  if (handshake.state() == serve::RloginHandshake::State::Reading) handshake.feed(bytes.data() + split, bytes.size() - split);
  for (const auto* field : {&handshake.fields().client_user, &handshake.fields().server_user, &handshake.fields().terminal}) {
    check(field->size() <= serve::RloginHandshake::FIELD_LIMIT);
  }
  if (handshake.state() == serve::RloginHandshake::State::Done) {
    for (bool client_field : {false, true}) {
      serve::Caller caller;
      caller.listener = "rlogin";
      std::string why;
      if (!serve::caller_from_handshake(handshake.fields(), client_field, caller, why)) {
        check(!why.empty());
        continue;
      }
      check(serve::is_utf8(caller.handle) && !caller.handle.empty());
      check(caller.tag.empty() || serve::valid_tag(caller.tag));
      serve::BbsdevDrop drop;
      drop.alias = caller.handle;
      drop.user_key = serve::user_key(caller);
      drop.board = caller.tag.empty() ? "Board" : caller.tag;
      drop.sysop = "Sysop";
      const std::string text = serve::bbsdev_text(drop);
      std::size_t lines = 0;
      for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
      check(lines == 19);
      // No CR or LF but those of the 19 line ends.
      std::size_t ends = 0;
      for (char c : text) ends += c == '\r' || c == '\n';
      check(ends == 2 * 19);
    }
  }
  serve::NamePrompt prompt;
  std::string echo;
  for (char c : bytes) {
    if (prompt.key(static_cast<unsigned char>(c), data[0] & 1, echo)) break;
  }
  check(prompt.line().size() <= serve::NamePrompt::LIMIT);
  return 0;
}
