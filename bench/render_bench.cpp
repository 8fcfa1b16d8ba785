// quellix-render on one full 80 x 25 ANSI screen, as its canvas and as the
// caller's screen (--screen), beside the start of /bin/true, the least any
// process costs, measured in the same run: each figure is the median of
// many spawns, the programs taking turns.
//
//   build/bench/bench_render_bench [RUNS]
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
// framed title, text in a few colours, every row full.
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
    if (row < 24) out += "\r\n";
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  const std::string dir = "/tmp/quellix-render-bench-" + std::to_string(getpid());
  const std::string input = dir + ".ans", output = dir + ".png";
  std::ofstream(input, std::ios::binary) << art_screen();
  const std::string tool = QUELLIX_BINARY_DIR "/quellix-render";
  const std::vector<std::string> canvas = {tool, input, output}, screen = {tool, "--screen", input, output};
  const std::vector<std::string> peer = {"/bin/true"};

  std::vector<double> canvas_s, screen_s, peer_s;
  for (int i = 0; i < runs; ++i) {
    double c = spawn_seconds(canvas), s = spawn_seconds(screen), t = spawn_seconds(peer);
    if (c < 0 || s < 0 || t < 0) {
      std::fprintf(stderr, "render_bench: a run failed\n");
      return 1;
    }
    canvas_s.push_back(c);
    screen_s.push_back(s);
    peer_s.push_back(t);
  }
  std::ifstream png(output, std::ios::binary | std::ios::ate);
  const long png_bytes = static_cast<long>(png.tellg());
  std::remove(input.c_str());
  std::remove(output.c_str());

  const double c = median(canvas_s), s = median(screen_s), t = median(peer_s);
  std::printf("/bin/true, process start:                        %.2f ms\n", t * 1e3);
  std::printf("quellix-render FILE.ans, the canvas (the default): %.2f ms, %.1f x /bin/true (goal <= 6 x)\n", c * 1e3,
              c / t);
  std::printf("quellix-render --screen, through the door's emulator: %.2f ms, %.1f x /bin/true\n", s * 1e3, s / t);
  std::printf("(the 80 x 25 screen's PNG: %ld bytes)\n", png_bytes);
  return 0;
}
