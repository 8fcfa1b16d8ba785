// Turns the bytes a terminal sends for key presses into the words a PC
// keyboard's BIOS returns from function 0: (scan code << 8) | character.
//
// The decoder is pure: it is fed bytes with the time they arrived and keeps
// what it decoded until take() collects it. A terminal sends ESC both for the
// Escape key and as the start of a key sequence, so an ESC (or any sequence
// still incomplete) is held until the next byte, until it is older than
// kEscapeTimeoutUs (expire), or until the caller knows no more bytes are
// coming (flush). Held alone, ESC is the Escape key; an incomplete sequence
// is dropped.
//
// A primary device attributes reply (ESC [ ? Pn ; ... c) is the terminal's
// answer to a query, never keys: it is kept for take_device_attributes().
// No key starts with ESC [ ?, so once those three bytes are held the rest
// of the reply may take up to kReplyTimeoutUs to come.
//
// Understood: printable ASCII with its US-layout scan code; Enter (CR, or LF
// not directly after CR), Backspace (DEL and BS), Tab, Escape, control
// letters; ESC + letter or digit as the Alt key; F1-F10, Home, End, PgUp,
// PgDn, Ins, Del, the arrows and Shift-Tab in the xterm, vt220, rxvt and
// Linux-console forms; UTF-8 characters that code page 437 has, delivered as
// DOS delivers a character entered on the numeric pad (scan code 0).
// Everything else, modified cursor and function keys included, is dropped
// whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class KeyDecoder {
 public:
  static constexpr std::uint64_t kEscapeTimeoutUs = 50'000;
  static constexpr std::uint64_t kReplyTimeoutUs = 1'000'000;

  void feed(std::uint8_t byte, std::uint64_t now_us);
  void feed(std::string_view bytes, std::uint64_t now_us);
  // Time has passed without input: resolves what is held once it is too old.
  void expire(std::uint64_t now_us);
  // No more bytes for now (end of input, or the caller knows the burst is
  // over): resolves what is held at once.
  void flush();

  // True while an ESC, a sequence or a UTF-8 character is incomplete.
  bool holding() const { return !held_.empty(); }
  // The decoded words, oldest first; clears them.
  std::vector<std::uint16_t> take();
  // The last device attributes reply since the last call, whole; empty when
  // none came.
  std::string take_device_attributes();

 private:
  void resolve_held();
  void start(std::uint8_t byte);
  void continue_escape(std::uint8_t byte);
  void continue_utf8(std::uint8_t byte);
  void finish_sequence();
  void emit(std::uint16_t word) { words_.push_back(word); }

  std::string held_;  // bytes of the incomplete ESC sequence or character
  bool discarding_ = false;  // an overlong sequence: drop up to its end
  bool last_was_cr_ = false;
  std::uint64_t held_since_us_ = 0;
  std::vector<std::uint16_t> words_;
  std::string device_attributes_;
};

// The BIOS word for a byte that a terminal sends alone (ASCII and control
// codes, ESC as Escape); 0 when the byte is not a key by itself.
std::uint16_t bios_word_for_byte(std::uint8_t byte);

}  // namespace host
