// The caller's character set: the door's code page 437 art on its way to a
// UTF-8 caller through the line's filter, one byte per write as the UART
// hands it over, against the same bytes to a line without the filter and
// against glibc's iconv converting the whole buffer at once.
//
//   build/bench/bench_charset_bench [MEGABYTES]
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/filters/charset_filter.h"
#include "platform/line.h"

namespace {

// Takes every byte and only counts them.
class CountingLine : public pc::Line {
 public:
  std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
  std::size_t write(const std::uint8_t*, std::size_t size) override {
    count += size;
    return size;
  }
  bool can_accept() override { return true; }
  bool carrier() override { return true; }
  void set_dtr(bool) override {}
  std::size_t count = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Seconds to write `art` one byte at a time to `line`.
double byte_by_byte(pc::Line& line, const std::string& art) {
  const auto start = std::chrono::steady_clock::now();
  for (char c : art) {
    const auto b = static_cast<std::uint8_t>(c);
    line.write(&b, 1);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 8;
  std::ifstream in(QUELLIX_SOURCE_DIR "/examples/art/bulletins.ans", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  const std::string sample = file.str();
  if (sample.empty()) return 1;
  std::string art;
  while (art.size() < megabytes * 1e6) art += sample;

  auto counting = std::make_unique<CountingLine>();
  CountingLine* below = counting.get();
  host::CharsetFilter filter(std::move(counting), host::Charset::Utf8);
  const double filtered_s = byte_by_byte(filter, art);
  CountingLine bare;
  const double bare_s = byte_by_byte(bare, art);

  // iconv's CP437 has no pictures for the control codes: it gets the same
  // bytes, and only its time is compared.
  iconv_t cd = iconv_open("UTF-8", "CP437");
  std::string out(art.size() * 3, '\0');
  char* from = art.data();
  std::size_t from_left = art.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  const auto start = std::chrono::steady_clock::now();
  iconv(cd, &from, &from_left, &to, &to_left);
  const double iconv_s = seconds_since(start);
  iconv_close(cd);

  const double mb = static_cast<double>(art.size()) / 1e6;
  std::printf("%.1f MB of code page 437 art (%zu UTF-8 bytes out)\n", mb, below->count);
  std::printf("charset filter, one byte per write: %8.1f MB/s\n", mb / filtered_s);
  std::printf("bare line, one byte per write:      %8.1f MB/s  (filter / bare: %.2f)\n", mb / bare_s,
              bare_s / filtered_s);
  std::printf("iconv, whole buffer at once:        %8.1f MB/s  (filter / iconv: %.2f)\n", mb / iconv_s,
              iconv_s / filtered_s);
  return 0;
}
