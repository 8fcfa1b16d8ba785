// What a session recording may hand the terminal that plays it back: the
// picture, never a control that reaches past the screen. String controls
// (OSC window titles and clipboard, DCS, APC, PM, SOS) and queries (device
// status and attributes, window reports, mode requests, answerback) are left
// out, whoever wrote them: they draw nothing, and played back they would set
// the viewer's title or clipboard, or answer into the player's input. A
// terminal's own parser is followed where it matters for that: a control
// character inside a sequence is acted on and the sequence goes on, DEL is
// ignored there, ESC, CAN and SUB end a string.
#pragma once

#include <cstddef>
#include <string>

namespace host {

class ReplayGuard {
 public:
  // What passes besides the picture. `recording`: nothing. `attached`: what
  // a door's console needs of the sysop's terminal it is relayed to, the
  // queries it asks (their answers come back to the door, never to a
  // shell) and sixel pictures; titles, the clipboard, links and every other
  // string control of a door, which may be another user's, stay out.
  enum class Keep { recording, attached };
  explicit ReplayGuard(Keep keep = Keep::recording) : keep_(keep) {}

  // Appends what may be played of `text` (UTF-8 or code page 437 bytes) to
  // `out`; a sequence split between calls waits for its end.
  void feed(const char* text, std::size_t size, std::string& out);
  void feed(const std::string& text, std::string& out) { feed(text.data(), text.size(), out); }

  // A longer sequence is no door's: it is dropped to its end.
  static constexpr std::size_t SEQUENCE_LIMIT = 64;

 private:
  enum class State { Text, C1Lead, Escape, Csi, CsiDropped, DcsStart, Sixel, SixelEscape, String, StringEscape };
  void end_csi(char final_byte, std::string& out);

  Keep keep_;
  State state_ = State::Text;
  std::string held_;  // the escape sequence so far
};

}  // namespace host
