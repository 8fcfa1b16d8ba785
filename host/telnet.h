// The telnet side of a TCP line: character-mode negotiation with the
// caller's client, commands answered or dropped (never delivered as keys),
// and 0xFF escaped both ways.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class Telnet {
 public:
  static constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
  static constexpr std::uint8_t SB = 250, SE = 240;
  static constexpr std::uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_NAWS = 31;

  // What we offer when the caller connects: the door echoes, no go-aheads,
  // binary both ways, so a plain client sends each key as it is pressed.
  std::string opening();
  // The board that handed the line over has negotiated the opening already:
  // its options count as agreed and nothing is sent.
  void opening_agreed();
  // Splits bytes from the caller into data (appended to `data`) and the
  // answers our side owes (appended to `reply`).
  void decode(const std::uint8_t* in, std::size_t size, std::string& data, std::string& reply);
  // Bytes for the caller with 0xFF doubled.
  static void encode(const std::uint8_t* in, std::size_t size, std::string& out);
  // The caller's window as their client last reported it (window-size
  // option); false before any report.
  bool window_size(int& rows, int& columns) const {
    if (rows_ == 0) return false;
    rows = rows_;
    columns = columns_;
    return true;
  }

 private:
  enum class State { Data, Command, Option, Sub, SubCommand, AfterCr };
  bool wanted_here(std::uint8_t option) const {
    return option == OPT_BINARY || option == OPT_ECHO || option == OPT_SGA;
  }
  bool wanted_there(std::uint8_t option) const {
    return option == OPT_BINARY || option == OPT_SGA || option == OPT_NAWS;
  }
  void negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);
  void subnegotiation_byte(std::uint8_t b);
  void end_subnegotiation();

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  // Option states: ours (WILL sent and not refused) and the client's.
  bool ours_[256] = {};
  bool theirs_[256] = {};
  // Our own requests still unanswered: the answer needs no reply.
  bool asked_ours_[256] = {};
  bool asked_theirs_[256] = {};
  // The subnegotiation being read (option, then its data), cut at its size.
  std::uint8_t sub_[16] = {};
  std::size_t sub_size_ = 0;
  int rows_ = 0, columns_ = 0;
};

}  // namespace host
