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
  if (!query) {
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
      case State::Text:
        if (c == ESC) {
          held_.assign(1, ESC);
          state_ = State::Escape;
        } else if (c != ENQ) {
          out += c;
        }
        break;
      case State::StringEscape:
        if (c == '\\') {  // the string's terminator
          state_ = State::Text;
          break;
        }
        held_.assign(1, ESC);
        state_ = State::Escape;
        [[fallthrough]];
      case State::Escape:
        if (starts_string(c)) {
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
