// A caller in a web browser against the same door on tcp-listen, in the same
// run and in turns: a key's round trip to its echo, and the door's output
// rate. The browser's side is the page's own framing ("quellix": binary
// frames, UTF-8 through the charset filter) spoken by a hand-written client,
// so the figures are the line's and not a browser's. Then what the graphics
// screen costs a page: the PNG pictures of the changed area the line sends,
// against the sixel images of the same changes that xterm.js's image add-on
// would take, for RIPscrip scenes drawn a piece at a time. The page's
// framing also on a door quellix-serve started with the WebSocket it
// answered (a fixed name, so that nobody types one): the line the door takes
// over against the door's own ws-listen.
//
//   bench_web_bench [ROUNDS [KEYS [MEGABYTES]]]    (5, 200, 4)
//   bench_web_bench --door CONFIG                  (the echo door itself)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "door_kit/doorkit.h"
#include "emulation/rip/rip_emulator.h"
#include "host/files/screen_image.h"
#include "host/lines/lines.h"
#include "host/presenters/sixel_view.h"
#include "host/wiring/offline_machine.h"
#include "host/wiring/wiring.h"
#include "platform/graphics.h"
#include "tests/support/door_process.h"
#include "tests/support/serve_caller.h"
#include "tests/support/websocket_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace ws = testing_support::ws;

constexpr std::size_t CHUNK = 1000;

// Echoes every key; "o" sends MEGABYTES of letters, "q" ends.
int echo_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  KZPUTS("ready");
  const long megabytes = std::atol(std::getenv("WEB_BENCH_MEGABYTES") ? std::getenv("WEB_BENCH_MEGABYTES") : "4");
  static char chunk[CHUNK + 1];
  for (std::size_t i = 0; i < CHUNK; ++i) chunk[i] = static_cast<char>('A' + i % 26);
  for (;;) {
    const int key = KZGETCH();
    if (key == 'q') return 0;
    if (key == 'o') {
      for (long i = 0; i < megabytes * 1000; ++i) KZPUTS(chunk);
    } else {
      KZPUTCH(static_cast<char>(key));
    }
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::vector<double> echo_us;  // every key of every round
  std::vector<double> rate_mb_s;
};

// The caller's side of one line: bytes to the door, and the door's bytes as
// they come (framing taken off).
struct Caller {
  virtual ~Caller() = default;
  virtual void send(const std::string& bytes) = 0;
  virtual std::string receive(std::chrono::milliseconds timeout) = 0;
};

struct TcpCaller : Caller {
  int fd;
  explicit TcpCaller(int f) : fd(f) {}
  ~TcpCaller() override { close(fd); }
  void send(const std::string& bytes) override { (void)!::write(fd, bytes.data(), bytes.size()); }
  std::string receive(std::chrono::milliseconds timeout) override {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return "";
    char b[65536];
    const ssize_t n = ::read(fd, b, sizeof b);
    return n > 0 ? std::string(b, static_cast<std::size_t>(n)) : "";
  }
};

struct WebCaller : Caller {
  ws::Client client;
  void send(const std::string& bytes) override { client.send(ws::frame(ws::BINARY, bytes)); }
  std::string receive(std::chrono::milliseconds timeout) override {
    for (;;) {
      ws::Frame f = client.next(timeout);
      if (f.opcode < 0 || f.opcode == ws::CLOSE) return "";
      if (f.opcode == ws::BINARY || f.opcode == ws::CONTINUATION) return f.payload;
    }
  }
};

bool wait_for(Caller& caller, const std::string& text, std::string& seen) {
  const auto end = Clock::now() + 5s;
  while (seen.find(text) == std::string::npos) {
    if (Clock::now() >= end) return false;
    const std::string got = caller.receive(1000ms);
    seen += got;
  }
  return true;
}

// One round on one kind of line: a fresh door, `keys` echoes, one burst.
// `subprotocol` empty: tcp-listen; "served": the page's on quellix-serve.
bool round(const char* program, const std::string& subprotocol, int keys, long megabytes, Figures& figures) {
  const bool served = subprotocol == "served";
  const bool web = !subprotocol.empty();
  const std::string line = web ? "ws-listen:127.0.0.1:0" : "tcp-listen:127.0.0.1:0";
  std::unique_ptr<testing_support::Door> door;
  std::unique_ptr<testing_support::ServeProcess> server;
  std::string address;
  if (served) {
    server = std::make_unique<testing_support::ServeProcess>(
        QUELLIX_BINARY_DIR,
        std::vector<std::string>{"--ws", "127.0.0.1:0", "--ws-name", "Bench Caller", "--folder", QUELLIX_SOURCE_DIR,
                                 "--setenv", "WEB_BENCH_MEGABYTES=" + std::to_string(megabytes)},
        std::vector<std::string>{program, "--door", "examples/remote/remote.cfg"});
    if (!server->ok()) return false;
    address = "127.0.0.1:" + std::to_string(server->port("ws"));
  } else {
    const testing_support::Environment env{
        {"DOORKIT_COM1", line}, {"DOORKIT_GRAPHICS", "none"}, {"WEB_BENCH_MEGABYTES", std::to_string(megabytes)}};
    door = std::make_unique<testing_support::Door>(
        program, std::vector<std::string>{"--door", "examples/remote/remote.cfg"}, env, QUELLIX_SOURCE_DIR);
    const std::string said = door->read_error_until("waiting for a caller on [0-9.]+:[0-9]+\n");
    std::smatch m;
    if (!std::regex_search(said, m, std::regex("waiting for a caller on ([0-9.]+:[0-9]+)"))) return false;
    address = m[1].str();
  }
  std::unique_ptr<Caller> caller;
  if (web) {
    auto w = std::make_unique<WebCaller>();
    std::string head;
    if (!w->client.connect(address) || w->client.handshake(served ? "quellix" : subprotocol, head) != 101) return false;
    caller = std::move(w);
  } else {
    const int fd = testing_support::connect_to(address);
    if (fd < 0) return false;
    caller = std::make_unique<TcpCaller>(fd);
  }
  std::string seen;
  if (!wait_for(*caller, "ready", seen)) return false;
  for (int i = 0; i < keys; ++i) {
    const std::string key(1, static_cast<char>('a' + i % 13));  // never 'o' or 'q'
    seen.clear();
    const auto start = Clock::now();
    caller->send(key);
    if (!wait_for(*caller, key, seen)) return false;
    figures.echo_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const std::size_t expected = static_cast<std::size_t>(megabytes) * 1000 * CHUNK;
  std::size_t got = 0;
  const auto start = Clock::now();
  caller->send("o");
  while (got < expected) {
    const std::string bytes = caller->receive(5000ms);
    if (bytes.empty()) return false;
    got += static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  }
  figures.rate_mb_s.push_back(static_cast<double>(expected) / 1e6 /
                              std::chrono::duration<double>(Clock::now() - start).count());
  caller->send("q");
  if (served) return server->wait_count("door ended: ", 1, 10s) && server->log_count("status 0 after") == 1;
  return door->wait_exit() == 0;
}

void lines(const char* program, int rounds, int keys, long megabytes) {
  // tcp-listen, the page's framing, and binary frames (the same bytes
  // without the page's UTF-8), and the page's framing handed over by
  // quellix-serve, taking turns in an order that moves on.
  const std::string kinds[] = {"", "quellix", "binary", "served"};
  Figures figures[4];
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 4; ++k) {
      const int kind = (k + r) % 4;
      if (!round(program, kinds[kind], keys, megabytes, figures[kind])) {
        std::printf("round %d on %s failed\n", r, kinds[kind].empty() ? "tcp-listen" : kinds[kind].c_str());
        return;
      }
    }
  }
  double echo[4], rate[4];
  for (int k = 0; k < 4; ++k) {
    echo[k] = median(figures[k].echo_us);
    rate[k] = median(figures[k].rate_mb_s);
  }
  std::printf("key to echo, median of %zu keys:  tcp-listen %.0f us   ws-listen page %.0f us (%.2f x)   "
              "ws-listen binary %.0f us (%.2f x)   quellix-serve page %.0f us (%.2f x)\n",
              figures[0].echo_us.size(), echo[0], echo[1], echo[1] / echo[0], echo[2], echo[2] / echo[0], echo[3],
              echo[3] / echo[0]);
  std::printf("output, median of %d rounds of %ld MB:  tcp-listen %.1f MB/s   ws-listen page %.1f MB/s (%.2f x)   "
              "ws-listen binary %.1f MB/s (%.2f x)   quellix-serve page %.1f MB/s (%.2f x)\n",
              rounds, megabytes, rate[0], rate[1], rate[1] / rate[0], rate[2], rate[2] / rate[0], rate[3],
              rate[3] / rate[0]);
}

// ---- the graphics screen -----------------------------------------------------

struct Encoding {
  std::size_t bytes = 0;
  double seconds = 0;
  int pictures = 0;
};

void graphics(const std::string& scene_path) {
  std::ifstream in(scene_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string scene = text.str();
  if (scene.empty()) return;
  RIPEMULATORCLASS rip;
  rip.ENABLE();
  host::ShownEgaScreen png_shown;
  host::SixelView sixel(host::SixelArea{80, 22, 8, 16});  // 640 x 352 pixels: the screen at its own size
  Encoding png, six;
  std::uint64_t fake_us = 0;
  // A 9600 bit/s caller's tenth of a second between looks.
  constexpr std::size_t PIECE = 96;
  for (std::size_t at = 0; at < scene.size(); at += PIECE) {
    for (std::size_t i = at; i < std::min(scene.size(), at + PIECE); ++i) rip.PUTC(static_cast<std::uint8_t>(scene[i]));
    const pc::EgaScreen ega = pc::ega_screen();
    const pc::EgaRect r = png_shown.changes(ega.pixels, ega.palette);
    if (r.empty()) continue;
    auto t0 = Clock::now();
    const std::string message = host::picture_message(ega, r);
    png.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    png.bytes += message.size();
    ++png.pictures;
    png_shown.shown(ega.pixels, ega.palette);
    t0 = Clock::now();
    fake_us += 1'000'000;
    const std::string image = sixel.update(ega.pixels, ega.palette, fake_us);
    six.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    six.bytes += image.size();
    six.pictures += !image.empty();
  }
  rip.DISABLE();
  std::printf("%-28s %3d pictures: PNG (base64) %7zu bytes %6.2f ms   sixel %8zu bytes %7.2f ms   "
              "sixel/PNG: %.1f x the bytes, %.1f x the time\n",
              std::filesystem::path(scene_path).filename().c_str(), png.pictures, png.bytes, png.seconds * 1e3,
              six.bytes, six.seconds * 1e3, static_cast<double>(six.bytes) / static_cast<double>(png.bytes),
              six.seconds / png.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--door") {
    argv[1] = argv[0];
    return host::run_door(echo_door, argc - 1, argv + 1);
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int keys = argc > 2 ? std::atoi(argv[2]) : 200;
  const long megabytes = argc > 3 ? std::atol(argv[3]) : 4;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  lines(self, rounds, keys, megabytes);

  host::OfflineMachine machine;
  std::error_code ec;
  std::filesystem::current_path(QUELLIX_SOURCE_DIR, ec);
  std::filesystem::current_path(std::filesystem::path(self).parent_path().parent_path(), ec);  // ZYNRIP.FNT
  for (const char* scene : {"welcome.rip", "buttons.rip", "shapes.rip", "text_window.rip"})
    graphics(std::string(QUELLIX_SOURCE_DIR "/examples/rip/") + scene);
  return 0;
}
