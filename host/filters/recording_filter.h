// A session recording: the bytes the caller received, with their times, as
// an asciicast v2 file (what `asciinema play` replays). It sits at the
// bottom of the line's filters, under the character set, so it records what
// actually went out; code page 437 is written as UTF-8, as the format asks.
// The caller's window size from telnet goes in the header when the client
// reports it early, and later changes as resize events. What it records is
// safe to play back: no control that reaches past the screen (ReplayGuard).
#pragma once

#include <cstdint>
#include <string>

#include "host/filters/charset_filter.h"
#include "host/filters/line_filter.h"
#include "host/filters/replay_guard.h"

namespace host {

class RecordingFilter : public LineFilter {
 public:
  // Null with a reason in `error` when the file cannot be created.
  // The file is made anew (0600) and moved over `path`, which may hold only
  // a regular file of this user; anything else there is refused. The file
  // ends with a note once it would grow past `limit_bytes`.
  static std::unique_ptr<RecordingFilter> open(std::unique_ptr<pc::Line> below, const std::string& path,
                                               std::string& error, MillisecondClock clock = steady_milliseconds,
                                               std::uint64_t limit_bytes = DEFAULT_LIMIT);
  ~RecordingFilter() override;

  // The filter above whose output may already be UTF-8 (none: code page 437).
  void take_charset_from(const CharsetFilter* above) { above_ = above; }

  std::size_t write(const std::uint8_t* data, std::size_t size) override;
  void poll() override;
  // The door is about to wait: what it sent so far is one event.
  void send_queued() override;

  // Output closer together than this is one event, of at most EVENT_LIMIT
  // bytes of text.
  static constexpr std::uint64_t EVENT_MS = 20;
  static constexpr std::size_t EVENT_LIMIT = 16384;
  // How long the header waits for the caller's window size, and how much
  // output it holds back meanwhile.
  static constexpr std::uint64_t HEADER_WAIT_MS = 1000;
  static constexpr std::size_t HELD_LIMIT = 65536;
  static constexpr std::uint64_t DEFAULT_LIMIT = 64ull * 1024 * 1024;
  // Resize events closer together than this are one, of the last size.
  static constexpr std::uint64_t RESIZE_MS = 250;

 private:
  RecordingFilter(std::unique_ptr<pc::Line> below, int fd, MillisecondClock clock, std::uint64_t limit_bytes);
  void start_if_connected();
  void end_event();
  void write_header();
  void note_size_change();
  void append_to_file(const std::string& text);
  void write_out(const std::string& text);

  static constexpr std::size_t NOTE_ROOM = 160;  // the closing note's line

  int fd_;
  MillisecondClock clock_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  bool full_ = false;
  bool resized_ = false;
  std::uint64_t resized_ms_ = 0;
  ReplayGuard guard_;
  const CharsetFilter* above_ = nullptr;
  bool started_ = false;
  std::uint64_t start_ms_ = 0;
  std::int64_t start_unix_ = 0;
  bool header_written_ = false;
  std::string held_;  // event lines written before the header
  int rows_ = 0, columns_ = 0;
  // The event being collected: its time and text (UTF-8).
  std::string event_;
  std::uint64_t event_ms_ = 0;
  std::string unfinished_;  // a UTF-8 character split between two writes
  int escape_state_ = 0;
};

// A JSON string literal of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& utf8);

}  // namespace host
