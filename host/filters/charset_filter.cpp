/*
 * Translates between the door and the line below, in both directions, and finds out which set the
 * caller uses. Every entry point runs advance_probe() first or right after passing DTR down; while
 * the probe waits, both sides' bytes are held, and finish_probe() then replays them under the
 * chosen set. After that, door bytes go through pending_ to the line below, and the caller's bytes
 * go through the decoder and the two answer watchers into ready_, from which read() serves the
 * door. utf8_ steers both directions and can still change through a late answer, a telnet
 * agreement or a RIPscrip session.
 */
#include "host/filters/charset_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/files/cp437.h"
#include "host/files/utf8.h"
#include "host/filters/charset_probe.h"
#include "host/lines/lines.h"

namespace host {

namespace {

// How long the first bytes of a UTF-8 character wait for the rest.
constexpr std::uint64_t UNFINISHED_CHARACTER_MS = 50;
constexpr char RIPSCRIP_QUERY[] = "\x1b[!";
constexpr char CURSOR_QUERY[] = "\x1b[6n";
// How long after the probe gave up a late answer to it is still taken out.
constexpr std::uint64_t LATE_ANSWER_MS = 4000;
constexpr char RIPSCRIP_ANSWER[] = "RIPSCRIP";

// PLAIN has to stay 0, the value with which callers start `escape_state`.
enum EscapeState { PLAIN = 0, AFTER_ESCAPE = 1, IN_CSI = 2 };

// Codes below 0x7F stay single bytes, control codes included, so line ends and ESC survive the
// translation.
const std::array<std::string, 256>& utf8_glyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> g;
    for (int b = 0; b < 256; ++b) g[b] = b < 0x7F ? std::string(1, static_cast<char>(b)) : cp437_to_utf8(b);
    return g;
  }();
  return glyphs;
}

// Feeds one byte to a matcher whose progress lives in `matched`, so a pattern may be split over
// calls. After a mismatch only the first pattern byte can start anew, which is enough because ESC
// occurs only at the front: in ESC ESC [ ! the second ESC sets `matched` to 1 and the query is
// still found.
bool step_match(const char* pattern, std::size_t length, std::size_t& matched, std::uint8_t byte) {
  if (byte == static_cast<std::uint8_t>(pattern[matched])) {
    if (++matched < length) return false;
    matched = 0;
    return true;
  }
  matched = byte == static_cast<std::uint8_t>(pattern[0]) ? 1 : 0;
  return false;
}

}  // namespace

bool parse_charset(const std::string& name, Charset& charset) {
  if (name == "cp437") {
    charset = Charset::Cp437;
  } else if (name == "utf8") {
    charset = Charset::Utf8;
  } else if (name == "auto") {
    charset = Charset::Auto;
  } else {
    // An unknown name leaves `charset` untouched.
    return false;
  }
  return true;
}

void cp437_text_to_utf8(const std::uint8_t* in, std::size_t size, std::string& out, int& escape_state) {
  const auto& glyphs = utf8_glyphs();
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = in[i];
    // A sequence passes as it is; a byte that cannot belong to one ends it,
    // as it does on a terminal, and is a glyph again.
    if (escape_state == AFTER_ESCAPE && b >= 0x20 && b <= 0x7E) {
      escape_state = b == '[' ? IN_CSI : PLAIN;
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (escape_state == IN_CSI && b >= 0x20 && b <= 0x7E) {
      // In ESC [ 1 ; 3 1 m the digits and the semicolon are below 0x40 and keep the sequence open;
      // the m closes it.
      if (b >= 0x40) escape_state = PLAIN;
      out.push_back(static_cast<char>(b));
      continue;
    }
    escape_state = b == 0x1B ? AFTER_ESCAPE : PLAIN;
    out += glyphs[b];
  }
}

void Utf8ToCp437::release(std::string& out) {
  out.append(reinterpret_cast<const char*>(held_), held_size_);
  held_size_ = 0;
}

void Utf8ToCp437::decode(const std::uint8_t* in, std::size_t size, std::string& out) {
  std::size_t i = 0;
  // A character begun in an earlier call takes this call's first bytes.
  while (held_size_ > 0 && i < size) {
    // Four bytes of room suffice, since no well-formed character is longer and the decoder never
    // calls four bytes truncated.
    held_[held_size_++] = in[i++];
    const Utf8Char c = utf8_decode(held_, held_size_);
    if (c.status == Utf8Char::truncated) continue;
    if (c.status == Utf8Char::ok) {
      put_character(c.code, out);
      held_size_ = 0;
    } else {
      // With C3 held and 'A' arriving, 'A' is taken back, C3 passes as it is, and the loop below
      // handles 'A'.
      --held_size_;
      --i;  // the byte that broke it comes again, on its own
      release(out);
    }
  }
  while (i < size) {
    if (in[i] < 0x80) {
      out.push_back(static_cast<char>(in[i++]));
      continue;
    }
    const Utf8Char c = utf8_decode(in + i, size - i);
    if (c.status == Utf8Char::ok) {
      put_character(c.code, out);
    } else if (c.status == Utf8Char::invalid) {
      out.append(reinterpret_cast<const char*>(in + i), c.length);
    } else {
      // A truncated character reaches to the end of the input, so this is at most three bytes and
      // the loop ends after it.
      std::memcpy(held_, in + i, c.length);
      held_size_ = c.length;
    }
    i += c.length;
  }
}

void Utf8ToCp437::put_character(char32_t code, std::string& out) {
  const int byte = unicode_to_cp437(code);
  out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
}

CharsetFilter::CharsetFilter(std::unique_ptr<pc::Line> below, Charset charset, MillisecondClock clock)
    : LineFilter(std::move(below)),
      clock_(clock),
      utf8_(charset == Charset::Utf8),
      probe_(charset == Charset::Auto ? Probe::NotSent : Probe::Off) {
  // Stays null when the bottom line is no FdLine; follow_telnet_agreement() then does nothing.
  if (const auto* fd_line = dynamic_cast<const FdLine*>(&bottom_line(*below_))) telnet_ = &fd_line->telnet();
}

void CharsetFilter::follow_telnet_agreement() {
  // Only a change is acted on, so an unchanged agreement does not override what was decided since.
  if (telnet_ == nullptr || telnet_->agreed_charset() == agreed_) return;
  agreed_ = telnet_->agreed_charset();
  if (probe_ == Probe::Waiting) {
    // The terminal's answer to the probe is still to come: taken out as late.
    finish_probe(agreed_ == Telnet::Charset::utf8, false);
  } else if (!rip_session_ && agreed_ != Telnet::Charset::none) {
    utf8_ = agreed_ == Telnet::Charset::utf8;
  }
}

void CharsetFilter::advance_probe() {
  if (probe_ == Probe::NotSent && below_->carrier()) {
    // The flags are up only during the write() call, for whoever asks while the bytes are handed
    // down.
    sending_utf8_ = sending_probe_ = true;
    const std::size_t sent = below_->write(reinterpret_cast<const std::uint8_t*>(PROBE), sizeof PROBE - 1);
    sending_utf8_ = sending_probe_ = false;
    if (sent == sizeof PROBE - 1) {
      probe_ = Probe::Waiting;
      probe_deadline_ms_ = clock_() + PROBE_WAIT_MS;
    }
  }
  if (probe_ != Probe::Waiting) return;
  std::uint8_t raw[256];
  while (held_input_.size() < HELD_INPUT_LIMIT) {
    // Asking for no more than the room left keeps held_input_ within its limit.
    const std::size_t n = below_->read(raw, std::min(sizeof raw, HELD_INPUT_LIMIT - held_input_.size()));
    if (n == 0) break;
    held_input_.append(reinterpret_cast<const char*>(raw), n);
  }
  follow_telnet_agreement();
  // The agreement may just have finished the probe and emptied held_input_.
  if (probe_ != Probe::Waiting) return;
  std::size_t at = 0, length = 0;
  int column = 0;
  if (find_cursor_report(held_input_, at, length, column)) {
    // Only the report is cut out; what the caller typed around it still reaches the door.
    held_input_.erase(at, length);
    finish_probe(column == UTF8_COLUMN, true);
  } else if (held_input_.size() >= HELD_INPUT_LIMIT || clock_() >= probe_deadline_ms_ || !below_->carrier()) {
    // A full buffer, the deadline or a lost carrier all settle on code page 437.
    finish_probe(false, false);
  }
}

// The order matters: utf8_ and late_until_ms_ are set before the held bytes are replayed, because
// queue_door_bytes() and decode_input() depend on them. The erase is queued ahead of the door's
// held output so that it cannot wipe any of it.
void CharsetFilter::finish_probe(bool utf8, bool answered) {
  probe_ = Probe::Off;
  if (!answered) late_until_ms_ = clock_() + LATE_ANSWER_MS;
  utf8_ = utf8;
  pending_utf8_ = utf8;
  // Nothing of the door's is pending while the probe waits: the erase leads.
  pending_probe_ = pending_.empty() ? sizeof PROBE_ERASE - 1 : 0;
  pending_.append(PROBE_ERASE);
  queue_door_bytes(reinterpret_cast<const std::uint8_t*>(held_output_.data()), held_output_.size());
  held_output_.clear();
  held_output_.shrink_to_fit();
  const std::string input = std::move(held_input_);
  held_input_.clear();
  decode_input(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  push_pending();
}

void CharsetFilter::queue_door_bytes(const std::uint8_t* data, std::size_t size) {
  pending_utf8_ = utf8_;
  if (utf8_) {
    cp437_text_to_utf8(data, size, pending_, escape_state_);
  } else {
    pending_.append(reinterpret_cast<const char*>(data), size);
  }
}

// Returns true once nothing is left. After a short write the rest stays at the front of pending_,
// and pending_probe_ shrinks by what was taken, so the erase keeps its label across calls.
bool CharsetFilter::push_pending() {
  // The probe's erase goes down on its own, so a recording can leave it out.
  while (!pending_.empty()) {
    const std::size_t part = pending_probe_ ? pending_probe_ : pending_.size();
    sending_utf8_ = pending_utf8_;
    sending_probe_ = pending_probe_ != 0;
    const std::size_t n = below_->write(reinterpret_cast<const std::uint8_t*>(pending_.data()), part);
    sending_utf8_ = sending_probe_ = false;
    pending_.erase(0, n);
    pending_probe_ -= std::min(pending_probe_, n);
    if (n < part) break;
  }
  return pending_.empty();
}

void CharsetFilter::watch_door_queries(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (step_match(RIPSCRIP_QUERY, sizeof RIPSCRIP_QUERY - 1, query_match_, data[i])) {
      answer_expected_ = true;
      answer_match_ = 0;
    }
    // The door asks for the cursor itself: a report from now on is its own.
    if (step_match(CURSOR_QUERY, sizeof CURSOR_QUERY - 1, cursor_query_match_, data[i]) && late_until_ms_ != 0) {
      late_until_ms_ = 0;
      ready_ += late_held_;
      late_held_.clear();
    }
  }
}

// Holds bytes from an ESC on until cursor_report_state() either completes a report, which is
// dropped, or rules one out, which lets them pass. An undecided start stays in late_held_ for the
// next call.
void CharsetFilter::take_out_late_answer(std::string& data) {
  std::string passed;
  for (char c : data) {
    if (late_held_.empty() && c != '\x1b') {
      passed += c;
      continue;
    }
    if (late_held_.empty()) late_since_ms_ = clock_();
    late_held_ += c;
    const int state = cursor_report_state(late_held_);
    if (state == 1) {
      // A terminal slow to answer is still believed.
      std::size_t at = 0, length = 0;
      int column = 0;
      find_cursor_report(late_held_, at, length, column);
      // A late answer can only switch UTF-8 on; any other column leaves the set as it is.
      if (column == UTF8_COLUMN && !rip_session_) utf8_ = true;
      late_held_.clear();
      late_until_ms_ = 0;
    } else if (state < 0) {
      // An ESC that breaks one candidate may begin the next, so it is kept while the bytes before
      // it pass.
      const bool restart = c == '\x1b' && late_held_.size() > 1;
      passed.append(late_held_, 0, late_held_.size() - (restart ? 1 : 0));
      late_held_.clear();
      if (restart) late_held_.push_back('\x1b');
    }
  }
  data.swap(passed);
}

// The answer has to be the first thing the caller sends after the query: one differing byte ends
// the watch. answer_match_ lets it arrive in pieces.
void CharsetFilter::watch_ripscrip_answer(const std::string& data) {
  for (std::size_t i = 0; i < data.size() && answer_expected_; ++i) {
    if (data[i] != RIPSCRIP_ANSWER[answer_match_]) {
      answer_expected_ = false;
    } else if (++answer_match_ == sizeof RIPSCRIP_ANSWER - 1) {
      // RIPscrip draws with the bytes themselves.
      answer_expected_ = false;
      utf8_ = false;
      rip_session_ = true;
    }
  }
}

void CharsetFilter::decode_input(const std::uint8_t* data, std::size_t size) {
  std::string decoded;
  if (utf8_) {
    const bool was_holding = decoder_.holding();
    decoder_.decode(data, size, decoded);
    // An empty read must not restart the clock, or an unfinished character would never time out
    // while the door keeps polling.
    if (decoder_.holding() && (!was_holding || size > 0)) decoder_since_ms_ = clock_();
  } else {
    decoded.assign(reinterpret_cast<const char*>(data), size);
  }
  // The late report comes out first; its ESC would otherwise end the wait for a RIPscrip answer.
  if (late_until_ms_ != 0) take_out_late_answer(decoded);
  watch_ripscrip_answer(decoded);
  ready_ += decoded;
}

std::size_t CharsetFilter::read(std::uint8_t* buffer, std::size_t size) {
  advance_probe();
  if (probing() || size == 0) return 0;
  follow_telnet_agreement();
  if (ready_pos_ == ready_.size()) {
    ready_.clear();
    ready_pos_ = 0;
    if (late_until_ms_ != 0 && clock_() >= late_until_ms_) late_until_ms_ = 0;
    std::uint8_t raw[4096];
    const std::size_t n = below_->read(raw, std::min(size, sizeof raw));
    // Runs even when nothing was read; the two timeouts below also need such idle reads to let
    // held bytes go.
    decode_input(raw, n);
    if (decoder_.holding() && clock_() - decoder_since_ms_ >= UNFINISHED_CHARACTER_MS) decoder_.release(ready_);
    // An ESC the caller typed may look like the start of a report, so it is held for 50 ms at most
    // before a read passes it on.
    if (!late_held_.empty() && (late_until_ms_ == 0 || clock_() - late_since_ms_ >= UNFINISHED_CHARACTER_MS)) {
      ready_ += late_held_;
      late_held_.clear();
    }
  }
  const std::size_t n = std::min(size, ready_.size() - ready_pos_);
  std::memcpy(buffer, ready_.data() + ready_pos_, n);
  ready_pos_ += n;
  return n;
}

std::size_t CharsetFilter::write(const std::uint8_t* data, std::size_t size) {
  advance_probe();
  if (probe_ == Probe::Waiting) {
    // What exceeds the limit is reported as not taken, and only the taken part is searched for
    // queries.
    const std::size_t taken = std::min(size, HELD_OUTPUT_LIMIT - held_output_.size());
    held_output_.append(reinterpret_cast<const char*>(data), taken);
    watch_door_queries(data, taken);
    return taken;
  }
  // New bytes are refused until the earlier ones are gone. From then on the whole block counts as
  // written, even if the line below takes only part, because the rest waits translated in
  // pending_.
  if (!push_pending()) return 0;
  watch_door_queries(data, size);
  queue_door_bytes(data, size);
  push_pending();
  return size;
}

bool CharsetFilter::can_accept() {
  advance_probe();
  if (probe_ == Probe::Waiting) return held_output_.size() < HELD_OUTPUT_LIMIT;
  if (!pending_.empty() && below_->can_accept()) push_pending();
  // Asked again, since the push may have filled the line below.
  return pending_.empty() && below_->can_accept();
}

void CharsetFilter::set_dtr(bool on) {
  // Goes down first, because advance_probe() sends the probe only when the line below reports a
  // carrier.
  below_->set_dtr(on);
  advance_probe();
}

void CharsetFilter::send_queued() {
  advance_probe();
  // Moves the translated bytes down before the line below is told to send.
  push_pending();
  below_->send_queued();
}

void CharsetFilter::poll() {
  advance_probe();
  follow_telnet_agreement();
  push_pending();
  // Last, so that what was queued just now goes out with this poll.
  below_->poll();
}

}  // namespace host
