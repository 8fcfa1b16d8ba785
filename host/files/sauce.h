// SAUCE, the record at the end of nearly every file of an art pack: Ctrl-Z,
// an optional COMNT block of 64-character lines, then 128 bytes starting
// "SAUCE00" that say who made the file, when, and how to show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct Sauce {
  std::string title, author, group, date;  // date as written, CCYYMMDD
  std::uint32_t file_size = 0;
  int data_type = 0, file_type = 0;
  int tinfo[4] = {0, 0, 0, 0};
  int flags = 0;
  std::string font;  // TInfoS: the font the file was drawn for, "IBM VGA"
  std::vector<std::string> comments;

  // Character art (ASCII, ANSI, ANSiMation) and binary text carry a width.
  bool is_text() const { return data_type == 1 && file_type <= 2; }
  int width() const;   // in characters, 0 when the record gives none
  int height() const;  // in lines, 0 when the record gives none
  bool ice_colours() const { return flags & 1; }  // the blink bit selects bright backgrounds
  int letter_spacing() const { return (flags >> 1) & 3; }  // 0 legacy, 1 eight pixels, 2 nine
  int aspect() const { return (flags >> 3) & 3; }  // 0 legacy, 1 stretch as on a CRT, 2 square pixels
};

// The record at the end of `data`, if there is one. `content` gets the length
// of the file's own bytes: before the COMNT block and the record, and before
// the end-of-file Ctrl-Z that precedes them.
std::optional<Sauce> read_sauce(const std::vector<std::uint8_t>& data, std::size_t* content = nullptr);

}  // namespace host
