// The web side of a WebSocket line: the page's files, read once from their
// folder, and the HTTP connections of a browser loading them, each with its
// own bounded buffers and a deadline, until one asks for the WebSocket.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/lines/websocket.h"

namespace host {

// The files of the page's folder (and its subfolders), in memory: the door
// may change its folder, and a browser is served without touching the disk.
class WebFolder {
 public:
  static constexpr std::size_t FILE_LIMIT = 8u << 20;   // one file
  static constexpr std::size_t TOTAL_LIMIT = 32u << 20;  // all of them
  static constexpr std::size_t FILE_COUNT_LIMIT = 256;

  // Reads `folder`; false with a reason in `error` when it has no
  // index.html or is larger than the limits.
  bool load(const std::string& folder, std::string& error);
  // The file a request's target names ("/" is index.html), or null.
  struct File {
    std::string type;
    std::shared_ptr<const std::string> body;
  };
  const File* find(const std::string& target) const;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::map<std::string, File> files_;
};

// The page's folder a door uses when its wiring names none: share/quellix/web
// beside the door's bin/ (installed), beside the door (a build folder), or
// where the kit was to be installed.
std::string default_web_folder();

// Whether an upgrade's Origin may have the WebSocket: every origin with an
// empty list, else exactly those in it (compared without case, no trailing /).
bool origin_allowed(const std::string& origin, const std::vector<std::string>& allowed);

// One browser connection before it asks for the WebSocket.
class HttpConnection {
 public:
  using Clock = std::chrono::steady_clock;
  // A connection whose request has not arrived whole by then goes; so does
  // one that waits that long for its next request, or whose answer does not
  // move for that long.
  static constexpr std::chrono::seconds REQUEST_TIME{10};
  static constexpr std::size_t REQUESTS_LIMIT = 100;

  HttpConnection(int fd, Clock::time_point now);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  enum class State { Open, Upgrade, Closed };
  // Reads what the socket has and answers what it completes from `folder`.
  // Upgrade: `request` is a WebSocket upgrade allowed by `origins`, and the
  // connection stops reading (the descriptor is the caller's, see take_fd).
  State serve(const WebFolder& folder, const std::vector<std::string>& origins, HttpRequest& request,
              Clock::time_point now);
  // Sends what is queued, as far as the socket takes it.
  State send();
  // Answers the requests that wait read (sent one behind the other).
  State answer(const WebFolder& folder, const std::vector<std::string>& origins, HttpRequest& request,
               Clock::time_point now);
  int fd() const { return fd_; }
  bool wants_to_write() const { return out_pos_ < out_.size() || body_; }
  Clock::time_point deadline() const { return deadline_; }
  // Hands the descriptor over; the connection no longer closes it.
  int take_fd();
  // Bytes read past the last request (after an upgrade: what the client
  // sent before it was answered).
  const std::string& unread() const { return in_; }
  // Whether a file (or a 404) has been served on it.
  bool served() const { return served_; }
  // Why an upgrade was refused ("the origin ... is not allowed"); empty for none.
  const std::string& refusal() const { return refusal_; }

 private:
  void respond(const HttpRequest& request, int status, const std::string& type,
               std::shared_ptr<const std::string> body, bool head_only, bool close);

  int fd_;
  Clock::time_point deadline_;
  std::string in_;
  HttpRequestReader reader_;
  std::string out_;
  std::size_t out_pos_ = 0;
  std::shared_ptr<const std::string> body_;  // sent after out_
  std::size_t body_pos_ = 0;
  bool close_after_ = false;
  std::size_t requests_ = 0;
  std::string refusal_;
  bool served_ = false;
};

// An HTTP answer with no body of a file's: status line, headers, `text`.
std::string http_answer(int status, const std::string& text);

}  // namespace host
