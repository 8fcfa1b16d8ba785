// The door without a terminal: standard output carries the DOS program's
// standard output (its code page 437 glyphs in UTF-8 where the locale says
// UTF-8), standard input feeds the local keyboard.
#pragma once

#include <string>

#include "host/presenters/key_decoder.h"
#include "platform/machine.h"

namespace host {

class HeadlessStreams : public pc::StandardStreams {
 public:
  explicit HeadlessStreams(int out_fd);
  void set_output_fd(int out_fd);
  void write(const char* data, std::size_t size) override;
  int read_byte() override;

 private:
  void write_bytes(const char* data, std::size_t size);
  int out_fd_ = -1;
  bool writable_ = false;
  bool utf8_ = false;
  std::string pending_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Decodes standard input into BIOS key words, as a terminal's keys.
class HeadlessKeys : public pc::KeySource {
 public:
  HeadlessKeys(pc::StandardStreams& streams, pc::Clock& clock) : streams_(streams), clock_(clock) {}
  void poll() override;
  bool needs_poll_soon() const override { return decoder_.holding(); }

 private:
  pc::StandardStreams& streams_;
  pc::Clock& clock_;
  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace host
