// An art file as art packs carry them: content, Ctrl-Z, optional COMNT lines
// and a SAUCE record of a made-up piece.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

// Content, Ctrl-Z, `comments` COMNT lines, then the record.
inline std::vector<std::uint8_t> with_sauce(const std::string& content, int width, int flags,
                                            const std::vector<std::string>& comments = {}) {
  std::vector<std::uint8_t> file(content.begin(), content.end());
  file.push_back(0x1A);
  if (!comments.empty()) {
    const char* id = "COMNT";
    file.insert(file.end(), id, id + 5);
    for (const std::string& line : comments) {
      std::string padded = line;
      padded.resize(64, ' ');
      file.insert(file.end(), padded.begin(), padded.end());
    }
  }
  std::uint8_t r[128] = {};
  std::memcpy(r, "SAUCE00", 7);
  std::memset(r + 7, ' ', 35 + 20 + 20);
  std::memcpy(r + 7, "Harbour Lights", 14);
  std::memcpy(r + 42, "Vexa", 4);
  std::memcpy(r + 62, "Northern Pack", 13);
  std::memcpy(r + 82, "19960412", 8);
  r[90] = static_cast<std::uint8_t>(content.size());
  r[91] = static_cast<std::uint8_t>(content.size() >> 8);
  r[94] = 1;  // character
  r[95] = 1;  // ANSI
  r[96] = static_cast<std::uint8_t>(width);
  r[97] = static_cast<std::uint8_t>(width >> 8);
  r[98] = 42;  // lines
  r[104] = static_cast<std::uint8_t>(comments.size());
  r[105] = static_cast<std::uint8_t>(flags);
  std::memcpy(r + 106, "IBM VGA", 7);
  file.insert(file.end(), r, r + 128);
  return file;
}

}  // namespace testing_support
