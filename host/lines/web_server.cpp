/*
 * Loads a web page's folder into memory once and serves it over HTTP/1.1 without blocking on the
 * socket. serve() drains the socket into in_, answer() cuts one request at a time from in_ and
 * queues its reply, and send() writes the head in out_ and then the shared body. A partial write
 * keeps its position, so the caller has to call send() again when the socket is writable. An
 * upgrade from an accepted origin leaves this cycle, and the caller then takes the descriptor
 * over. The returned State tells the caller when to drop the connection.
 */
#include "host/lines/web_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The comparison keeps case: "app.js" is JavaScript, while "app.JS" matches no entry and gets the
// plain byte type.
std::string type_of(const std::string& name) {
  static const std::pair<const char*, const char*> TYPES[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".ttf", "font/ttf"}, {".woff2", "font/woff2"}, {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"}};
  for (const auto& [ending, type] : TYPES) {
    const std::string e = ending;
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return type;
  }
  return "application/octet-stream";
}

// A target names a file when it is a plain relative path below the folder.
bool plain_path(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  if (path.find("//") != std::string::npos) return false;
  // The percent sign is not among the allowed characters, so an encoded target such as "a%2Fb" is
  // refused and not decoded.
  for (char c : path) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != '/') return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // A leading dot covers ".." as well as hidden files: "js/../x" passes "js" and fails at "..".
    // load() applies the same check, so such files are not kept in the first place.
    if (part.empty() || part.front() == '.') return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 426: return "Upgrade Required";
    default: return "Error";
  }
}

// Nothing of the page's comes from elsewhere, and the browser is told so.
constexpr const char* PAGE_POLICY =
    "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-cache\r\n";

// The length is passed in on its own so that a HEAD answer can state the size of a file it does
// not send. PAGE_POLICY brings its own line ends, and the blank line must stay last.
std::string head_of(int status, const std::string& type, std::size_t length, bool close) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  h += "Server: quellix\r\n";
  h += "Content-Type: " + type + "\r\n";
  h += "Content-Length: " + std::to_string(length) + "\r\n";
  h += PAGE_POLICY;
  if (status == 405) h += "Allow: GET, HEAD\r\n";
  if (close) h += "Connection: close\r\n";
  h += "\r\n";
  return h;
}

}  // namespace

bool WebFolder::load(const std::string& folder, std::string& error) {
  folder_ = folder;
  // Emptied first, so a load that fails does not leave an earlier page behind.
  files_.clear();
  std::error_code ec;
  std::size_t total = 0;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // An error on one entry skips that entry only, as a successful increment(ec) clears ec. An
    // error of the walk itself ends the loop and is still in ec after it.
    if (!it->is_regular_file(ec)) continue;
    const std::string name = fs::relative(it->path(), folder, ec).generic_string();
    if (ec || !plain_path(name)) continue;
    const auto size = it->file_size(ec);
    if (ec) continue;
    // A file over FILE_LIMIT is turned away before its size is added to the total. 256 files fit;
    // the next one finds files_.size() at 256 and fails the load.
    if (size > FILE_LIMIT || (total += size) > TOTAL_LIMIT || files_.size() >= FILE_COUNT_LIMIT) {
      error = "the web page's folder " + folder + " is larger than a page";
      return false;
    }
    std::ifstream in(it->path(), std::ios::binary);
    auto body = std::make_shared<std::string>(static_cast<std::size_t>(size), '\0');
    // A file that has shrunk since its size was taken gives a short read and is left out.
    if (!in.read(body->data(), static_cast<std::streamsize>(size))) continue;
    files_[name] = File{type_of(name), std::move(body)};
  }
  if (ec || !files_.count("index.html")) {
    error = "no web page in " + folder + " (index.html); web=DIR names its folder";
    return false;
  }
  return true;
}

const WebFolder::File* WebFolder::find(const std::string& target) const {
  // "/js/a.js?v=2" is cut to "/js/a.js", loses its slash below and is looked up as "js/a.js".
  std::string path = target.substr(0, target.find_first_of("?#"));
  if (path.empty() || path.front() != '/') return nullptr;
  path.erase(0, 1);
  if (path.empty()) path = "index.html";
  if (!plain_path(path)) return nullptr;
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::string default_web_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For a door at /opt/q/bin/door the first candidate comes out as /opt/q/share/quellix/web. One
    // without index.html is passed over, since load() would refuse it.
    for (const char* relative : {"../share/quellix/web", "share/quellix/web", "../../share/quellix/web"}) {
      const fs::path candidate = exe.parent_path() / relative;
      if (fs::is_regular_file(candidate / "index.html", ec)) return fs::weakly_canonical(candidate, ec).string();
    }
  }
#ifdef QUELLIX_WEB_DIR
  return QUELLIX_WEB_DIR;
#else
  return "";
#endif
}

bool origin_allowed(const std::string& origin, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return true;
  std::string o = lower(origin);
  while (!o.empty() && o.back() == '/') o.pop_back();
  return std::any_of(allowed.begin(), allowed.end(), [&](std::string a) {
    a = lower(a);
    while (!a.empty() && a.back() == '/') a.pop_back();
    // Once a list is set, a request without an Origin is refused, even if an entry is empty or
    // only slashes.
    return !o.empty() && a == o;
  });
}

// The head announces that the connection closes, so whoever queues this answer must also end the
// connection after it.
std::string http_answer(int status, const std::string& text) {
  return head_of(status, "text/plain; charset=utf-8", text.size(), true) + text;
}

HttpConnection::HttpConnection(int fd, Clock::time_point now) : fd_(fd), deadline_(now + REQUEST_TIME) {}

HttpConnection::~HttpConnection() {
  // The descriptor is -1 after take_fd(), and then it is the new owner's to close.
  if (fd_ >= 0) close(fd_);
}

int HttpConnection::take_fd() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void HttpConnection::respond(const HttpRequest& request, int status, const std::string& type,
                             std::shared_ptr<const std::string> body, bool head_only, bool close) {
  served_ = true;
  // The counter comes last in the condition, so it rises only for answers that would otherwise
  // keep the connection; the hundredth of those closes it.
  close_after_ = close || !request.keep_alive || ++requests_ >= REQUESTS_LIMIT;
  const std::size_t length = body ? body->size() : 0;
  out_ += head_of(status, type, length, close_after_);
  // The body is shared with the folder and not copied. It stays alive until it is sent, even if
  // load() replaces the files meanwhile.
  if (!head_only) body_ = std::move(body);
  body_pos_ = 0;
}

HttpConnection::State HttpConnection::serve(const WebFolder& folder, const std::vector<std::string>& origins,
                                            HttpRequest& request, Clock::time_point now) {
  char buffer[4096];
  // Reading stops once more than 16384 bytes wait, so in_ holds at most 20480. The rest stays in
  // the socket until requests have been taken out.
  while (in_.size() <= HttpRequestReader::HEAD_LIMIT * 2) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return State::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return State::Closed;
    break;
  }
  return answer(folder, origins, request, now);
}

HttpConnection::State HttpConnection::answer(const WebFolder& folder, const std::vector<std::string>& origins,
                                             HttpRequest& request, Clock::time_point now) {
  // Requests sent one behind the other are answered in turn, each once the
  // one before it is sent.
  while (!close_after_ && !wants_to_write()) {
    switch (reader_.take(in_, request)) {
      case HttpRequestReader::Result::NeedMore:
        return State::Open;
      case HttpRequestReader::Result::Bad:
        out_ += http_answer(400, "Bad request\n");
        // After a malformed head there is no telling where the next request starts, so the
        // connection ends with this answer.
        close_after_ = true;
        return send();
      case HttpRequestReader::Result::Done:
        break;
    }
    deadline_ = now + REQUEST_TIME;
    const bool head = request.method == "HEAD";
    if (request.websocket_upgrade) {
      if (!origin_allowed(request.origin, origins)) {
        refusal_ = "the origin \"" + request.origin.substr(0, 200) + "\" is not allowed";
        out_ += http_answer(403, "This page may not call the door\n");
        close_after_ = true;
        return send();
      }
      // Bytes behind the upgrade's head stay in in_; they belong to the WebSocket and are handed
      // on through unread().
      return State::Upgrade;
    }
    if (request.method != "GET" && !head) {
      out_ += http_answer(405, "Only GET\n");
      close_after_ = true;
      return send();
    }
    if (const WebFolder::File* file = folder.find(request.target)) {
      respond(request, 200, file->type, file->body, head, false);
    } else {
      respond(request, 404, "text/plain; charset=utf-8", std::make_shared<const std::string>("Not found\n"), head,
              false);
    }
    // If the socket takes only a part, the loop's condition stops before the next request, because
    // there is room for one body only. Requests still in in_ raise no new readable event, so
    // answer() has to be called again once send() has drained.
    if (send() == State::Closed) return State::Closed;
  }
  return State::Open;
}

HttpConnection::State HttpConnection::send() {
  while (out_pos_ < out_.size() || (body_ && body_pos_ < body_->size())) {
    const bool head = out_pos_ < out_.size();
    const char* data = head ? out_.data() + out_pos_ : body_->data() + body_pos_;
    const std::size_t size = head ? out_.size() - out_pos_ : body_->size() - body_pos_;
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error; a SIGPIPE would by default
    // end the process.
    const ssize_t n = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return State::Open;
    if (n <= 0) return State::Closed;
    (head ? out_pos_ : body_pos_) += static_cast<std::size_t>(n);
    deadline_ = Clock::now() + REQUEST_TIME;  // a slow reader has as long for each piece
  }
  out_.clear();
  out_pos_ = 0;
  // wants_to_write() goes by this pointer and not by the bytes left, so even an empty body must be
  // dropped here.
  body_.reset();
  if (close_after_) return State::Closed;
  return State::Open;
}

}  // namespace host
