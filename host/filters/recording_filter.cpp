#include "host/filters/recording_filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "host/files/utf8.h"

namespace host {

std::string json_string(const std::string& utf8) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = bytes[i];
    const Utf8Char c = utf8_decode(bytes + i, utf8.size() - i);
    if (c.status != Utf8Char::ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 0x20 || b == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out.append(utf8, i, c.length);
    }
    i += c.length;
  }
  return out + "\"";
}

std::unique_ptr<RecordingFilter> RecordingFilter::open(std::unique_ptr<pc::Line> below, const std::string& path,
                                                       std::string& error, MillisecondClock clock,
                                                       std::uint64_t limit_bytes) {
  // Only a file this user may replace: a link, a pipe or another user's file
  // at the path is somebody else's, and the recording would go to them.
  struct stat there {};
  if (lstat(path.c_str(), &there) == 0 && (!S_ISREG(there.st_mode) || there.st_uid != geteuid())) {
    error = "refusing to record into " + path + ": " +
            (S_ISLNK(there.st_mode)    ? "it is a symbolic link"
             : !S_ISREG(there.st_mode) ? "it is not a regular file"
                                       : "it belongs to another user");
    return nullptr;
  }
  // Made new beside it, readable by nobody else, and moved into place: no
  // file that is already there is ever opened.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::random_device random;
  int fd = -1;
  std::string temporary;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    temporary = folder + (slash == std::string::npos ? "/" : "") + ".quellix-recording-" + suffix;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot write the recording " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write the recording " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<RecordingFilter>(new RecordingFilter(std::move(below), fd, clock, limit_bytes));
}

RecordingFilter::RecordingFilter(std::unique_ptr<pc::Line> below, int fd, MillisecondClock clock,
                                 std::uint64_t limit_bytes)
    : LineFilter(std::move(below)), fd_(fd), clock_(clock), limit_(limit_bytes) {}

RecordingFilter::~RecordingFilter() {
  end_event();
  if (started_ && !header_written_) write_header();
  ::close(fd_);
}

void RecordingFilter::start_if_connected() {
  if (started_ || !below_->carrier()) return;
  started_ = true;
  start_ms_ = clock_();
  start_unix_ = static_cast<std::int64_t>(std::time(nullptr));
}

void RecordingFilter::append_to_file(const std::string& text) {
  if (!header_written_) {
    held_ += text;
    if (held_.size() >= HELD_LIMIT) write_header();
    return;
  }
  if (full_) return;
  if (written_ + text.size() + NOTE_ROOM > limit_) {
    full_ = true;
    char note[NOTE_ROOM];
    const bool mebibytes = limit_ % (1024 * 1024) == 0;
    std::snprintf(note, sizeof note,
                  "[%.6f, \"o\", \"\\r\\n\\u001b[0m[The recording ends here: it reached its limit of %llu %s.]\\r\\n\"]\n",
                  static_cast<double>(clock_() - start_ms_) / 1000.0,
                  static_cast<unsigned long long>(mebibytes ? limit_ / (1024 * 1024) : limit_),
                  mebibytes ? "MiB" : "bytes");
    write_out(note);
    return;
  }
  write_out(text);
}

void RecordingFilter::write_out(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses the rest of the log, not the call
    done += static_cast<std::size_t>(n);
  }
  written_ += done;
}

void RecordingFilter::write_header() {
  int rows = 24, columns = 80;
  below_->caller_size(rows, columns);
  rows_ = rows;
  columns_ = columns;
  char header[160];
  std::snprintf(header, sizeof header, "{\"version\": 2, \"width\": %d, \"height\": %d, \"timestamp\": %lld}\n",
                columns, rows, static_cast<long long>(start_unix_));
  header_written_ = true;
  append_to_file(header);
  std::string held;
  held.swap(held_);
  append_to_file(held);
}

void RecordingFilter::note_size_change() {
  int rows = 0, columns = 0;
  if (!below_->caller_size(rows, columns) || (rows == rows_ && columns == columns_)) return;
  // A caller's client may report sizes as fast as it likes: the last one
  // goes in, a few times a second at most.
  const std::uint64_t now = clock_();
  if (resized_ && now - resized_ms_ < RESIZE_MS) return;
  resized_ = true;
  resized_ms_ = now;
  end_event();
  rows_ = rows;
  columns_ = columns;
  char line[80];
  std::snprintf(line, sizeof line, "[%.6f, \"r\", \"%dx%d\"]\n", static_cast<double>(clock_() - start_ms_) / 1000.0,
                columns, rows);
  append_to_file(line);
}

void RecordingFilter::end_event() {
  if (event_.empty()) return;
  char time[32];
  std::snprintf(time, sizeof time, "[%.6f, \"o\", ", static_cast<double>(event_ms_ - start_ms_) / 1000.0);
  std::string line = time + json_string(event_) + "]\n";
  event_.clear();
  append_to_file(line);
}

std::size_t RecordingFilter::write(const std::uint8_t* data, std::size_t size) {
  start_if_connected();
  const std::size_t taken = below_->write(data, size);
  // The charset probe is for the caller's terminal, not a player's: its é
  // and cursor query would reach the viewer's terminal.
  if (!started_ || taken == 0 || !below_->carrier() || (above_ != nullptr && above_->sending_probe())) return taken;
  const std::uint64_t now = clock_();
  if (!event_.empty() && now - event_ms_ >= EVENT_MS) end_event();
  if (event_.empty()) event_ms_ = now;
  std::string utf8;
  if (above_ != nullptr && above_->sending_utf8()) {
    // Whole characters only: a split one waits for the rest.
    std::string text = unfinished_ + std::string(reinterpret_cast<const char*>(data), taken);
    unfinished_.clear();
    std::size_t end = text.size();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      if (utf8_decode(bytes + text.size() - back, back).status == Utf8Char::truncated) end = text.size() - back;
    }
    unfinished_ = text.substr(end);
    utf8.assign(text, 0, end);
  } else {
    cp437_text_to_utf8(data, taken, utf8, escape_state_);
  }
  guard_.feed(utf8, event_);
  // A fast door's output in lines of a bounded length: the limit cuts off
  // little, and a player never holds much at once.
  if (event_.size() >= EVENT_LIMIT) end_event();
  return taken;
}

void RecordingFilter::send_queued() {
  below_->send_queued();
  end_event();
}

void RecordingFilter::poll() {
  below_->poll();
  start_if_connected();
  if (!started_) return;
  const std::uint64_t now = clock_();
  if (!event_.empty() && now - event_ms_ >= EVENT_MS) end_event();
  int rows = 0, columns = 0;
  if (!header_written_ && (below_->caller_size(rows, columns) || now - start_ms_ >= HEADER_WAIT_MS)) write_header();
  if (header_written_) note_size_change();
}

}  // namespace host
