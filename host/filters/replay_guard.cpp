#include "host/filters/replay_guard.h"

namespace host {

namespace {

constexpr char ESC = 0x1B, BEL = 0x07, ENQ = 0x05, CAN = 0x18, SUB = 0x1A, DEL = 0x7F;

bool starts_string(char c) { return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X'; }
bool cancels(char c) { return c == CAN || c == SUB; }
bool is_c0(char c) { return static_cast<unsigned char>(c) < 0x20; }

}  // namespace

void ReplayGuard::end_csi(char final_byte, std::string& out) {
  const std::string middle = held_.substr(2);
  const bool query = final_byte == 'n' || final_byte == 'c' || final_byte == 'x' || final_byte == 't' ||
                     (final_byte == 'p' && middle.find('$') != std::string::npos) ||
                     (final_byte == 'q' && !middle.empty() && middle[0] == '>');
  if (!query || keep_ == Keep::attached) {
    out += held_;
    out += final_byte;
  }
  held_.clear();
}

void ReplayGuard::feed(const char* text, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::C1Lead:
        state_ = State::Text;
        // U+0080..U+009F: C1 controls, which some terminals act on even
        // written as UTF-8 (a string control's start among them).
        if (byte >= 0x80 && byte <= 0x9F) break;
        out += '\xc2';
        [[fallthrough]];
      case State::Text:
        if (c == ESC) {
          held_.assign(1, ESC);
          state_ = State::Escape;
        } else if (byte == 0xC2 && keep_ == Keep::attached) {
          state_ = State::C1Lead;
        } else if (c != ENQ) {
          out += c;
        }
        break;
      case State::SixelEscape:
        out += ESC;
        out += '\\';  // the terminal ends the picture at any escape
        if (c == '\\') {
          state_ = State::Text;
          break;
        }
        held_.assign(1, ESC);
        state_ = State::Escape;
        [[fallthrough]];
      case State::StringEscape:
        if (c == '\\') {  // the string's terminator
          state_ = State::Text;
          break;
        }
        held_.assign(1, ESC);
        state_ = State::Escape;
        [[fallthrough]];
      case State::Escape:
        if (c == 'P' && keep_ == Keep::attached) {
          held_ += c;  // a sixel picture passes, any other DCS not
          state_ = State::DcsStart;
        } else if (starts_string(c)) {
          held_.clear();
          state_ = State::String;
        } else if (c == '[') {
          held_ += c;
          state_ = State::Csi;
        } else if (c == 'Z') {  // DECID: the terminal identifies itself
          held_.clear();
          state_ = State::Text;
        } else if (c == ESC) {
          out += held_;
        } else if (cancels(c)) {
          held_.clear();
          state_ = State::Text;
        } else if (is_c0(c)) {
          out += c;
        } else if (c != DEL) {
          out += held_;
          out += c;
          held_.clear();
          state_ = State::Text;
        }
        break;
      case State::Csi:
      case State::CsiDropped:
        if (byte >= 0x20 && byte <= 0x3F) {
          if (state_ == State::Csi && held_.size() < SEQUENCE_LIMIT) {
            held_ += c;
          } else {
            held_.clear();
            state_ = State::CsiDropped;
          }
        } else if (byte >= 0x40 && byte <= 0x7E) {
          if (state_ == State::Csi) end_csi(c, out);
          held_.clear();
          state_ = State::Text;
        } else if (c == ESC) {
          held_.assign(1, ESC);
          state_ = State::Escape;
        } else if (cancels(c) || byte >= 0x80) {
          // Text after a broken sequence is text; its start is not passed on.
          held_.clear();
          state_ = State::Text;
          if (byte >= 0x80) out += c;
        } else if (is_c0(c)) {
          out += c;
        }
        break;
      case State::DcsStart:
        if ((byte >= '0' && byte <= '9') || c == ';') {
          if (held_.size() < SEQUENCE_LIMIT) {
            held_ += c;
            break;
          }
        } else if (c == 'q') {
          out += held_;
          out += c;
          held_.clear();
          state_ = State::Sixel;
          break;
        }
        held_.clear();
        state_ = c == ESC ? State::StringEscape : cancels(c) ? State::Text : State::String;
        break;
      case State::Sixel:
        if (c == ESC) {
          state_ = State::SixelEscape;
        } else if (cancels(c)) {
          out += c;
          state_ = State::Text;
        } else {
          out += c;
        }
        break;
      case State::String:
        if (c == ESC) {
          state_ = State::StringEscape;
        } else if (c == BEL || cancels(c)) {
          state_ = State::Text;
        }
        break;
    }
  }
}

}  // namespace host
