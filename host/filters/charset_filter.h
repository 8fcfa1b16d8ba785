// The caller's character set. The door speaks code page 437; a caller on a
// UTF-8 terminal gets every glyph byte as its UTF-8 character, and what they
// type in UTF-8 reaches the door as code page 437. With `Auto` the filter
// asks the terminal first, before any byte of the door's goes out:
//
//   ESC 7  ESC [ s   CR   U+00E9 (two bytes in UTF-8)   ESC [ 6 n
//   ... the answer ...   CR  2 spaces  ESC [ u  ESC 8
//
// and reads the cursor report: column 2 (the character took one cell) is a
// UTF-8 terminal, anything else, or no answer within a second, code page
// 437. The probe and its answer never reach the door, also an answer that
// comes a few seconds late (which still counts). A caller that answers
// the door's RIPscrip query gets the bytes as they are from then on. A telnet
// client that agrees on a character set through the telnet option (RFC
// 2066) needs no probe: its agreement decides, also when it changes.
#pragma once

#include <cstdint>
#include <string>

#include "host/filters/line_filter.h"
#include "host/filters/telnet.h"

namespace host {

enum class Charset { Cp437, Utf8, Auto };

// "cp437", "utf8" or "auto"; false for anything else.
bool parse_charset(const std::string& name, Charset& charset);

// Code page 437 bytes to UTF-8: glyphs 0x7F-0xFF become their characters,
// control bytes and escape sequences stay as they are. `escape_state`
// carries an unfinished escape sequence from one call to the next (start 0).
void cp437_text_to_utf8(const std::uint8_t* in, std::size_t size, std::string& out, int& escape_state);

// UTF-8 from the caller to code page 437: a character the code page lacks
// becomes '?', bytes that are not UTF-8 pass as they are. An unfinished
// character at the end waits in the decoder for its next bytes.
class Utf8ToCp437 {
 public:
  void decode(const std::uint8_t* in, std::size_t size, std::string& out);
  // Gives up on an unfinished character: its bytes pass as they are.
  void release(std::string& out);
  bool holding() const { return held_size_ > 0; }

 private:
  static void put_character(char32_t code, std::string& out);

  std::uint8_t held_[4] = {};
  std::size_t held_size_ = 0;
};

class CharsetFilter : public LineFilter {
 public:
  CharsetFilter(std::unique_ptr<pc::Line> below, Charset charset, MillisecondClock clock = steady_milliseconds);

  std::size_t read(std::uint8_t* buffer, std::size_t size) override;
  std::size_t write(const std::uint8_t* data, std::size_t size) override;
  bool can_accept() override;
  void set_dtr(bool on) override;
  void poll() override;
  void send_queued() override;

  // Whether what this filter hands down at this moment is UTF-8, and
  // whether it is the probe's own (its query, or the erase after it).
  bool sending_utf8() const { return sending_utf8_; }
  bool sending_probe() const { return sending_probe_; }
  // The set the caller has: Auto while the probe waits for its answer.
  Charset caller_charset() const { return probing() ? Charset::Auto : (utf8_ ? Charset::Utf8 : Charset::Cp437); }

  static constexpr unsigned PROBE_WAIT_MS = 1000;
  // What the door may write while the probe waits, and what the caller may.
  static constexpr std::size_t HELD_OUTPUT_LIMIT = 16384;
  static constexpr std::size_t HELD_INPUT_LIMIT = 256;

 private:
  enum class Probe { Off, NotSent, Waiting };
  bool probing() const { return probe_ != Probe::Off; }
  void advance_probe();
  void finish_probe(bool utf8, bool answered);
  bool push_pending();
  void queue_door_bytes(const std::uint8_t* data, std::size_t size);
  void watch_door_queries(const std::uint8_t* data, std::size_t size);
  void take_out_late_answer(std::string& data);
  void watch_ripscrip_answer(const std::string& data);
  void decode_input(const std::uint8_t* data, std::size_t size);
  void follow_telnet_agreement();

  MillisecondClock clock_;
  bool utf8_;
  Probe probe_;
  std::uint64_t probe_deadline_ms_ = 0;
  std::string held_input_;   // the caller's bytes while the probe waits
  std::string held_output_;  // the door's bytes while the probe waits
  std::string pending_;      // translated bytes the line below has not taken yet
  std::size_t pending_probe_ = 0;  // how many of them, from the front, are the probe's erase
  bool pending_utf8_ = false;
  bool sending_utf8_ = false;
  bool sending_probe_ = false;
  int escape_state_ = 0;
  Utf8ToCp437 decoder_;
  std::uint64_t decoder_since_ms_ = 0;
  std::string ready_;  // decoded for the door
  std::size_t ready_pos_ = 0;
  // The door's RIPscrip query and the caller's answer to it.
  std::size_t query_match_ = 0;
  bool answer_expected_ = false;
  std::size_t answer_match_ = 0;
  // After a probe nobody answered in time: until when a late answer is
  // still taken out (0: not), and the bytes that may be one.
  std::uint64_t late_until_ms_ = 0;
  std::string late_held_;
  std::uint64_t late_since_ms_ = 0;
  std::size_t cursor_query_match_ = 0;
  // RIPscrip keeps its bytes whatever anybody says later.
  bool rip_session_ = false;
  // The telnet codec at the bottom of the stack, if any, and the set its
  // client agreed on when last looked.
  const Telnet* telnet_ = nullptr;
  Telnet::Charset agreed_ = Telnet::Charset::none;
};

}  // namespace host
