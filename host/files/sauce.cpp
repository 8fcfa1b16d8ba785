/*
 * Parses the SAUCE record from a file's bytes, working backwards from the end: the fixed 128 bytes
 * first, then the comment block whose size the record's line count gives, then one Ctrl-Z. What
 * remains in front is the content length.
 */
#include "host/files/sauce.h"

#include <cstring>

namespace host {

namespace {

constexpr std::size_t RECORD = 128, COMMENT_LINE = 64;

// A space- or NUL-padded field without its padding.
std::string field(const std::uint8_t* p, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(p), size);
  // The explicit length 2 keeps the NUL in the set; as a plain C string it would end after the
  // space.
  std::size_t end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

int le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

}  // namespace

int Sauce::width() const {
  if (data_type == 5) return file_type * 2;  // binary text: the type is half the width
  return is_text() ? tinfo[0] : 0;
}

int Sauce::height() const { return is_text() ? tinfo[1] : 0; }

std::optional<Sauce> read_sauce(const std::vector<std::uint8_t>& data, std::size_t* content) {
  // Set before the early returns, so that data without a record counts as content in full.
  if (content) *content = data.size();
  if (data.size() < RECORD) return std::nullopt;
  const std::uint8_t* r = data.data() + data.size() - RECORD;
  if (std::memcmp(r, "SAUCE00", 7) != 0) return std::nullopt;
  Sauce s;
  s.title = field(r + 7, 35);
  s.author = field(r + 42, 20);
  s.group = field(r + 62, 20);
  s.date = field(r + 82, 8);
  s.file_size = static_cast<std::uint32_t>(le16(r + 90) | le16(r + 92) << 16);
  s.data_type = r[94];
  s.file_type = r[95];
  for (int i = 0; i < 4; ++i) s.tinfo[i] = le16(r + 96 + 2 * i);
  const int lines = r[104];
  s.flags = r[105];
  s.font = field(r + 106, 22);

  std::size_t end = data.size() - RECORD;
  // Two comment lines make 5 + 2 * 64 = 133 bytes. Without "COMNT" exactly there, the bytes stay
  // content.
  const std::size_t block = 5 + COMMENT_LINE * static_cast<std::size_t>(lines);
  if (lines > 0 && end >= block && std::memcmp(data.data() + end - block, "COMNT", 5) == 0) {
    const std::uint8_t* first = data.data() + end - block + 5;
    for (int i = 0; i < lines; ++i) s.comments.push_back(field(first + COMMENT_LINE * i, COMMENT_LINE));
    end -= block;
  }
  if (end > 0 && data[end - 1] == 0x1A) --end;
  if (content) *content = end;
  return s;
}

}  // namespace host
