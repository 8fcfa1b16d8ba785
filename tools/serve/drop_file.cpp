/*
 * Builds the drop file's text from its filled-in record, and formats a time in the form its logoff
 * line takes.
 */
#include "tools/serve/drop_file.h"

#include <vector>

namespace serve {

std::string bbsdev_text(const BbsdevDrop& d) {
  const auto yes = [](bool on) { return std::string(on ? "Y" : "N"); };
  // A value is known only by its position, so the order here is the format and an empty value
  // still takes its line.
  const std::vector<std::string> lines = {
      "1.0", d.comm_type, d.comm_parameter, d.alias, d.user_key, std::to_string(d.columns), std::to_string(d.rows),
      yes(d.ansi), yes(d.rip), d.cterm, d.logoff, d.charset, d.language, d.software, d.board, d.sysop, d.level,
      std::to_string(d.node), yes(d.local_display)};
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string rfc3339_utc(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace serve
