// An animated GIF (giflib) of a 16-colour screen as it changes over time.
// Each frame holds only the rectangle that changed since the one before, and
// a picture that does not change only lengthens the frame it is in.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

class GifAnimation {
 public:
  GifAnimation(const std::string& path, int width, int height);
  ~GifAnimation();
  GifAnimation(const GifAnimation&) = delete;
  GifAnimation& operator=(const GifAnimation&) = delete;

  bool ok() const { return gif_ != nullptr && !failed_; }
  // The screen from `centiseconds` on: one colour number a pixel, with its
  // 16 colours (0xRRGGBB).
  void show(const std::uint8_t* pixels, const std::uint32_t* palette, long centiseconds);
  // Holds the last picture for `hold` centiseconds and closes the file.
  // False when anything could not be written.
  bool finish(long centiseconds, long hold);

 private:
  void flush(long delay);

  GifFileType* gif_ = nullptr;
  bool failed_ = false;
  int width_, height_;
  std::vector<std::uint8_t> previous_, current_;  // what the file shows so far; what comes next
  std::vector<std::uint32_t> global_palette_, previous_palette_, current_palette_;
  long pending_since_ = -1;
};
