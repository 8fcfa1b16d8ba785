// quellix-render on one full 80 x 25 ANSI screen, as its canvas and as the
// caller's screen (--screen), beside the start of /bin/true, the least any
// process costs, and beside ansilove (Debian's ansilove, the art scene's
// renderer) drawing the same canvas, measured in the same run: each figure
// is the median of many spawns, the programs taking turns. The two
// canvases' pixels are compared, and their PNG files' sizes.
//
//   build/bench/bench_render_bench [RUNS]
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A screen the way ANSI art is made: colour runs of shades and blocks, a
// framed title, text in a few colours, every row full (and so no line
// breaks: each row wraps to the next, alike in every renderer).
std::string art_screen() {
  std::string out = "\x1b[2J\x1b[1;1H";
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  const char shades[] = "\xb0\xb1\xb2\xdb\xdc\xdf\xdd\xde";
  for (int row = 0; row < 25; ++row) {
    int col = 0;
    while (col < 80) {
      int run = 1 + static_cast<int>(next() % 12);
      out += "\x1b[" + std::to_string(next() % 2) + ";" + std::to_string(30 + next() % 8) + ";" +
             std::to_string(40 + next() % 8) + "m";
      bool text = row % 5 == 2;
      for (int i = 0; i < run && col < 80; ++i, ++col)
        out += text ? static_cast<char>('a' + next() % 26) : shades[next() % 8];
    }
  }
  return out + "\x1b[0m";
}

double spawn_seconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long file_size(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return f ? static_cast<long>(f.tellg()) : -1;
}

// A PNG's pixels as RGB, empty when it cannot be read.
std::vector<std::uint8_t> png_pixels(const std::string& path, png_uint_32& width, png_uint_32& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  const std::string dir = "/tmp/quellix-render-bench-" + std::to_string(getpid());
  const std::string input = dir + ".ans", output = dir + ".png", peer_output = dir + "-ansilove.png";
  std::ofstream(input, std::ios::binary) << art_screen();
  const std::string tool = QUELLIX_BINARY_DIR "/quellix-render";
  const std::vector<std::string> canvas = {tool, input, output}, screen = {tool, "--screen", input, output};
  const std::vector<std::string> peer = {"/bin/true"};
  // ansilove's defaults are the PC's 80 columns in its 8 x 16 font.
  const std::vector<std::string> ansilove = {"/usr/bin/ansilove", "-q", input, "-o", peer_output};
  const bool have_ansilove = access(ansilove[0].c_str(), X_OK) == 0;

  std::vector<double> canvas_s, screen_s, peer_s, ansilove_s;
  for (int i = 0; i < runs; ++i) {
    double a = have_ansilove ? spawn_seconds(ansilove) : 0;
    double c = spawn_seconds(canvas), s = spawn_seconds(screen), t = spawn_seconds(peer);
    if (c < 0 || s < 0 || t < 0 || a < 0) {
      std::fprintf(stderr, "render_bench: a run failed\n");
      return 1;
    }
    canvas_s.push_back(c);
    screen_s.push_back(s);
    peer_s.push_back(t);
    ansilove_s.push_back(a);
  }
  // The canvas's PNG; the last spawn wrote the screen's.
  spawn_seconds(canvas);
  const long png_bytes = file_size(output), peer_bytes = file_size(peer_output);
  png_uint_32 w = 0, h = 0, pw = 0, ph = 0;
  const std::vector<std::uint8_t> ours = png_pixels(output, w, h);
  const std::vector<std::uint8_t> theirs = have_ansilove ? png_pixels(peer_output, pw, ph) : std::vector<std::uint8_t>{};
  for (const std::string& f : {input, output, peer_output}) std::remove(f.c_str());

  const double c = median(canvas_s), s = median(screen_s), t = median(peer_s);
  std::printf("/bin/true, process start:                        %.2f ms\n", t * 1e3);
  std::printf("quellix-render FILE.ans, the canvas (the default): %.2f ms, %.1f x /bin/true (goal <= 6 x)\n", c * 1e3,
              c / t);
  std::printf("quellix-render --screen, through the door's emulator: %.2f ms, %.1f x /bin/true\n", s * 1e3, s / t);
  std::printf("the canvas's PNG: %ld bytes, %u x %u\n", png_bytes, w, h);
  if (!have_ansilove) {
    std::printf("(no /usr/bin/ansilove: Debian's ansilove package is the peer for speed and size)\n");
    return 0;
  }
  const double a = median(ansilove_s);
  std::printf("ansilove FILE.ans: %.2f ms; quellix-render takes %.2f x its time (goal < 1 x: %s)\n", a * 1e3, c / a,
              c < a ? "met" : "missed");
  std::printf("ansilove's PNG: %ld bytes, %u x %u; the pictures are %s\n", peer_bytes, pw, ph,
              !ours.empty() && ours == theirs ? "identical" : "different");
  const double ratio = static_cast<double>(png_bytes) / static_cast<double>(peer_bytes);
  std::printf("quellix-render's PNG is %.2f x ansilove's (goal <= 1.1 x: %s)\n", ratio, ratio <= 1.1 ? "met" : "missed");
  return 0;
}
