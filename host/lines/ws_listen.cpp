// ws-listen: a line that answers one caller from a web browser. Its port
// serves the door's web page over HTTP; the page's WebSocket becomes the
// caller's line, in the framing its client asks for (web_caller.h). The
// same line also carries a WebSocket another process answered and handed
// over (quellix-serve's browser callers).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "host/files/cp437.h"
#include "host/filters/charset_filter.h"
#include "host/files/screen_image.h"
#include "host/files/png_writer.h"
#include "host/files/utf8.h"
#include "host/lines/lines.h"
#include "host/lines/web_caller.h"
#include "host/lines/web_server.h"
#include "host/lines/websocket.h"
#include "host/presenters/sdl_window.h"
#include "platform/graphics.h"
#include "platform/machine.h"
#include "platform/pointer.h"
#include "platform/session.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Connections a browser may hold open while it loads the page; the oldest
// goes when another arrives.
constexpr std::size_t CONNECTIONS_LIMIT = 16;
// What a RIPscrip terminal answers the door's query with.
constexpr char RIPSCRIP_QUERY[] = "\x1b[!";
constexpr char RIPSCRIP_ANSWER[] = "RIPSCRIP015400";

class WsListenLine : public FdLine, public pc::Display {
 public:
  // A line that listens on `fd` for its caller.
  WsListenLine(int fd, std::string address, WebFolder folder, std::vector<std::string> origins, bool page_charset_here)
      : FdLine(fd, fd, false, false, true),
        listen_fd_(fd),
        address_(std::move(address)),
        folder_(std::move(folder)),
        origins_(std::move(origins)),
        page_charset_here_(page_charset_here) {
    framed_ = true;
  }
  // A caller handed over on `fd`, its WebSocket open in `framing`.
  WsListenLine(int fd, WebFraming framing, bool page_charset_here)
      : FdLine(fd, fd, true, false, false), page_charset_here_(page_charset_here) {
    framed_ = true;
    caller_->resume(framing);
    if (framing == WebFraming::page && !page_charset_here_) telnet_.agree_charset(Telnet::Charset::utf8);
  }
  ~WsListenLine() override { end_session(); }

  const std::string& address() const { return address_; }

  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    if (!injected_.empty() && size > 0) {
      const std::size_t n = std::min(size, injected_.size());
      std::memcpy(buffer, injected_.data(), n);
      injected_.erase(0, n);
      return n;
    }
    return FdLine::read(buffer, size);
  }
  void poll() override {
    if (caller_->framing() == WebFraming::undecided && connected_ && Clock::now() >= undecided_until_) {
      decide(WebFraming::telnet);
    }
    FdLine::poll();
  }
  void set_dtr(bool on) override {
    if (!on && connected_) end_session();
    FdLine::set_dtr(on);
  }
  bool caller_size(int& rows, int& columns) const override { return caller_->caller_size(rows, columns); }

  // The page shows the door's graphics screen when it is up, and its name.
  void present(const pc::VideoState& state) override;

 protected:
  void answer() override;
  bool wrap(const char* data, std::size_t size, std::string& wire) override;
  bool unwrap(const std::uint8_t* raw, std::size_t size, std::string& data, std::string& wire) override;

 private:
  void decide(WebFraming framing);
  void page_message(const std::string& text);
  void watch_ripscrip_query(const char* data, std::size_t size);
  void send_picture(const pc::EgaScreen& ega);
  void take_wire(std::string& wire) {
    wire += caller_->wire();
    caller_->wire().clear();
  }
  // The door is done with the caller: the rest of its bytes, then the close.
  void end_session();

  int listen_fd_ = -1;
  std::string address_;
  WebFolder folder_;
  std::vector<std::string> origins_;
  // With no character-set filter above, the page's UTF-8 is made here, by
  // the filter's own translation, so that the door's bytes keep the lent
  // room's short way; with one, the filter makes it, told by the agreement.
  bool page_charset_here_;
  int escape_state_ = 0;
  Utf8ToCp437 page_keys_;
  std::unique_ptr<WebCaller> caller_ = std::make_unique<WebCaller>(telnet_);
  Clock::time_point undecided_until_{};
  std::string injected_;  // bytes for the door that no frame brought
  std::size_t query_match_ = 0;
  int pointer_buttons_ = 0;
  // The graphics screen as the page last got it.
  bool showing_graphics_ = false;
  ShownEgaScreen shown_;
  std::string door_named_;
  int pointer_shown_ = -1;
};

void WsListenLine::answer() {
  if (listen_fd_ < 0) return;
  std::vector<std::unique_ptr<HttpConnection>> connections;
  for (;;) {
    if (pc::termination_requested()) return;
    pc::serve_host_while_waiting();
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    // A connection with an answer to send reads nothing more until it is
    // sent, so a client that sends and never reads cannot keep it busy.
    for (const auto& c : connections) fds.push_back({c->fd(), static_cast<short>(c->wants_to_write() ? POLLOUT : POLLIN), 0});
    ::poll(fds.data(), fds.size(), 100);
    const auto now = Clock::now();
    for (std::size_t i = 0; i < connections.size();) {
      HttpConnection& c = *connections[i];
      HttpRequest request;
      HttpConnection::State state = HttpConnection::State::Open;
      if (now >= c.deadline()) {
        state = HttpConnection::State::Closed;  // too slow: a request unfinished, an answer unread, or nothing more
      } else if (fds[i + 1].revents & POLLOUT) {
        state = c.send();
        if (state == HttpConnection::State::Open) state = c.answer(folder_, origins_, request, now);
      } else if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
        state = c.serve(folder_, origins_, request, now);
      }
      if (state == HttpConnection::State::Upgrade) {
        if (!caller_->accept(request)) {
          // Not a handshake after all: its answer, and the port waits on.
          const std::string refusal = caller_->wire();
          ::send(c.fd(), refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          caller_ = std::make_unique<WebCaller>(telnet_);
          connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 1));
          continue;
        }
        // The caller is here: the other connections go, and the port with
        // them (the caller's descriptor takes its number).
        const int fd = c.take_fd();
        connections.clear();
        connected_on(fd);
        undecided_until_ = Clock::now() + WebCaller::UNDECIDED_TIME;
        if (caller_->framing() != WebFraming::undecided) decide(caller_->framing());
        take_wire(wire());
        send_queued();
        return;
      }
      if (state == HttpConnection::State::Closed) {
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 1));
        continue;
      }
      ++i;
    }
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (connections.size() >= CONNECTIONS_LIMIT) connections.erase(connections.begin());
        connections.push_back(std::make_unique<HttpConnection>(fd, now));
      }
    }
  }
}

// What the line does beyond the framing's own once it is known.
void WsListenLine::decide(WebFraming framing) {
  if (caller_->framing() != framing) caller_->decide(framing);
  // The page's terminal is UTF-8, whatever the wiring says.
  if (framing == WebFraming::page && !page_charset_here_) telnet_.agree_charset(Telnet::Charset::utf8);
  take_wire(wire());
}

bool WsListenLine::wrap(const char* data, std::size_t size, std::string& wire) {
  const WebFraming framing = caller_->framing();
  if (framing == WebFraming::undecided) return false;
  if (framing == WebFraming::page) {
    watch_ripscrip_query(data, size);
    if (page_charset_here_) {
      std::string text;
      cp437_text_to_utf8(reinterpret_cast<const std::uint8_t*>(data), size, text, escape_state_);
      caller_->send(text);
      take_wire(wire);
      return true;
    }
  }
  caller_->send(std::string_view(data, size));
  take_wire(wire);
  return true;
}

bool WsListenLine::unwrap(const std::uint8_t* raw, std::size_t size, std::string& data, std::string& wire) {
  const WebFraming before = caller_->framing();
  std::vector<std::string> messages;
  std::string carried;
  const bool open = caller_->take(raw, size, carried, messages, OUTPUT_LIMIT - std::min(queued(), OUTPUT_LIMIT));
  if (before == WebFraming::undecided && caller_->framing() != WebFraming::undecided) decide(caller_->framing());
  for (const std::string& message : messages) page_message(message);
  if (caller_->framing() == WebFraming::page && page_charset_here_) {
    page_keys_.decode(reinterpret_cast<const std::uint8_t*>(carried.data()), carried.size(), data);
  } else {
    data += carried;
  }
  take_wire(wire);
  return open;
}

void WsListenLine::page_message(const std::string& text) {
  int n[5];
  if (text.rfind("pointer ", 0) == 0 && page_message_numbers(text, 8, n, 5)) {
    // The page's picture position and size, mapped as the window maps its own.
    if (n[3] > 0 && n[4] > 0 && n[0] < n[3] && n[1] < n[4]) {
      const DriverPosition p = pointer_position(true, n[0], n[1], n[3], n[4]);
      pointer_buttons_ = n[2] & 7;
      pc::set_pointer_state(p.x, p.y, pointer_buttons_);
    }
  }
}

void WsListenLine::watch_ripscrip_query(const char* data, std::size_t size) {
  // The page draws RIPscrip with the door's own emulator, so it answers
  // for it; a door that does not draw it locally gets its text.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == RIPSCRIP_QUERY[query_match_]) {
      if (++query_match_ == sizeof RIPSCRIP_QUERY - 1) {
        query_match_ = 0;
        injected_ += RIPSCRIP_ANSWER;
        reads_to_skip = 0;
      }
    } else {
      query_match_ = data[i] == RIPSCRIP_QUERY[0] ? 1 : 0;
    }
  }
}

void WsListenLine::present(const pc::VideoState& state) {
  if (caller_->framing() != WebFraming::page || !connected_) return;
  const pc::DoorSession* session = pc::described_session();
  if (session && session->door && *session->door && door_named_ != session->door) {
    door_named_ = session->door;
    std::string name;
    for (const char* p = session->door; *p; ++p) name += cp437_to_utf8(static_cast<std::uint8_t>(*p));
    caller_->send_message("door " + name);
  }
  if (state.graphics != showing_graphics_) {
    showing_graphics_ = state.graphics;
    shown_.forget();
    caller_->send_message(state.graphics ? "graphics 1" : "graphics 0");
  }
  if (showing_graphics_) {
    const int shown = pc::pointer_state().shown >= 0 ? 1 : 0;
    if (shown != pointer_shown_) {
      pointer_shown_ = shown;
      caller_->send_message(shown ? "pointer-shown 1" : "pointer-shown 0");
    }
    // A caller who does not read gets no more pictures until they do; the
    // next one brings everything that changed meanwhile.
    if (queued() < OUTPUT_LIMIT) send_picture(pc::ega_screen());
  }
  take_wire(wire());
  send_queued();
}

void WsListenLine::send_picture(const pc::EgaScreen& ega) {
  const pc::EgaRect r = shown_.changes(ega.pixels, ega.palette);
  if (r.empty()) return;
  const std::string picture = picture_message(ega, r);
  if (picture.empty()) return;
  caller_->send_message(picture);
  shown_.shown(ega.pixels, ega.palette);
}

void WsListenLine::end_session() {
  if (!connected_ || !caller_->open()) return;
  if (caller_->framing() == WebFraming::undecided) decide(WebFraming::telnet);
  send_queued();  // the door's last bytes are framed before the close
  caller_->close(1000, "the door has ended");
  take_wire(wire());
  flush_for(PROGRAM_END_GRACE_MS);
}

}  // namespace

std::string base64(const std::string& in) {
  static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<std::uint8_t>(in[i]) << 16 | static_cast<std::uint8_t>(in[i + 1]) << 8 |
                       static_cast<std::uint8_t>(in[i + 2]);
    out += DIGITS[v >> 18];
    out += DIGITS[(v >> 12) & 63];
    out += DIGITS[(v >> 6) & 63];
    out += DIGITS[v & 63];
  }
  if (i < in.size()) {
    unsigned v = static_cast<std::uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<std::uint8_t>(in[i + 1]) << 8;
    out += DIGITS[v >> 18];
    out += DIGITS[(v >> 12) & 63];
    out += i + 1 < in.size() ? DIGITS[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string picture_message(const pc::EgaScreen& ega, const pc::EgaRect& r) {
  std::uint32_t palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = pc::ega_rgb(ega.palette[i]);
  const std::string png = palette_png(ega.pixels + r.top * pc::EGA_WIDTH + r.left, pc::EGA_WIDTH,
                                      r.right - r.left + 1, r.bottom - r.top + 1, palette);
  if (png.empty()) return "";
  return "picture " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + base64(png);
}

std::unique_ptr<pc::Line> open_ws_listen(const std::string& host, const std::string& port,
                                         const std::string& web_folder, const std::vector<std::string>& origins,
                                         bool page_charset_here, std::string& error) {
  WebFolder folder;
  const std::string where = web_folder.empty() ? default_web_folder() : web_folder;
  if (where.empty()) {
    error = "cannot find the web page (share/quellix/web); web=DIR names its folder";
    return nullptr;
  }
  if (!folder.load(where, error)) return nullptr;
  std::string address;
  const int fd = listening_socket(host, port, static_cast<int>(CONNECTIONS_LIMIT), address, error);
  if (fd < 0) return nullptr;
  return std::make_unique<WsListenLine>(fd, address, std::move(folder), origins, page_charset_here);
}

std::unique_ptr<pc::Line> open_handed_over_websocket(int fd, WebFraming framing, bool page_charset_here) {
  return std::make_unique<WsListenLine>(fd, framing, page_charset_here);
}

std::string ws_listening_address(const pc::Line& line) {
  auto* listen = dynamic_cast<const WsListenLine*>(&bottom_line(line));
  return listen ? listen->address() : "";
}

}  // namespace host
