// The caller's character set under hostile bytes: the first byte picks the
// line's set and chunk sizes, the rest is split between what the door sends
// and what the caller sends. Invariants: the door's bytes survive the trip
// to UTF-8 and back; the door never reads more than the caller sent; the
// sanitizers watch the buffers; a recording of it all is UTF-8.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "host/filters/charset_filter.h"
#include "host/filters/recording_filter.h"

namespace {

using fuzz_support::check;

std::uint64_t now_ms = 0;
std::uint64_t fake_clock() { return now_ms; }

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t choice = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t half = rest.size() / 2;
  const std::string door = rest.substr(0, half), caller = rest.substr(half);

  // The tables: code page 437 through UTF-8 comes back as it was.
  {
    std::string utf8, back;
    int state = 0;
    host::cp437_text_to_utf8(reinterpret_cast<const std::uint8_t*>(door.data()), door.size(), utf8, state);
    host::Utf8ToCp437 decoder;
    decoder.decode(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), back);
    decoder.release(back);
    check(back == door);
    std::string decoded;
    host::Utf8ToCp437 other;
    other.decode(reinterpret_cast<const std::uint8_t*>(caller.data()), caller.size(), decoded);
    other.release(decoded);
    check(decoded.size() <= caller.size());
    const std::string json = host::json_string(caller);
    check(valid_utf8(json) && json.front() == '"' && json.back() == '"');
  }

  static testing_support::FakeMachine machine;
  auto scripted = std::make_unique<pc::ScriptedLine>();
  pc::ScriptedLine* line = scripted.get();
  const std::string path = "/tmp/quellix_fuzz_charset_" + std::to_string(getpid()) + ".cast";
  std::string error;
  now_ms = 1000;
  auto recorder = host::RecordingFilter::open(std::move(scripted), path, error, fake_clock);
  check(recorder != nullptr);
  host::RecordingFilter* recording = recorder.get();
  const host::Charset charset = choice % 3 == 0 ? host::Charset::Cp437 : choice % 3 == 1 ? host::Charset::Utf8
                                                                                           : host::Charset::Auto;
  auto filter = std::make_unique<host::CharsetFilter>(std::move(recorder), charset, fake_clock);
  recording->take_charset_from(filter.get());
  const std::size_t chunk = 1 + (choice >> 2);
  std::size_t door_at = 0, caller_at = 0, read_total = 0;
  std::uint8_t buffer[64];
  for (int turn = 0; door_at < door.size() || caller_at < caller.size() || turn < 4; ++turn) {
    if (caller_at < caller.size()) {
      line->send(caller.substr(caller_at, chunk));
      caller_at += chunk;
    }
    filter->poll();
    if (door_at < door.size()) {
      const std::size_t n = std::min(chunk, door.size() - door_at);
      door_at += filter->write(reinterpret_cast<const std::uint8_t*>(door.data() + door_at), n);
    }
    for (std::size_t n; (n = filter->read(buffer, sizeof buffer)) > 0;) read_total += n;
    now_ms += 300;
  }
  check(read_total <= caller.size());
  filter.reset();

  std::ifstream in(path);
  std::stringstream recorded;
  recorded << in.rdbuf();
  check(valid_utf8(recorded.str()));
  std::remove(path.c_str());
  return 0;
}
