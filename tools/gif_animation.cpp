#include "tools/gif_animation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

ColorMapObject* colour_map(const std::vector<std::uint32_t>& palette) {
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {static_cast<GifByteType>(palette[i] >> 16), static_cast<GifByteType>(palette[i] >> 8),
                  static_cast<GifByteType>(palette[i])};
  return GifMakeMapObject(16, colours);
}

}  // namespace

GifAnimation::GifAnimation(const std::string& path, int width, int height) : width_(width), height_(height) {
  // Opened here rather than by giflib, which would make the file private.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  int error = 0;
  gif_ = EGifOpenFileHandle(fd, &error);
  if (gif_)
    EGifSetGifVersion(gif_, true);
  else
    ::close(fd);
}

GifAnimation::~GifAnimation() {
  if (gif_) EGifCloseFile(gif_, nullptr);
}

void GifAnimation::show(const std::uint8_t* pixels, const std::uint32_t* palette, long centiseconds) {
  const std::size_t size = static_cast<std::size_t>(width_) * height_;
  if (pending_since_ >= 0 && std::equal(pixels, pixels + size, current_.begin()) &&
      std::equal(palette, palette + 16, current_palette_.begin()))
    return;
  if (pending_since_ >= 0) {
    if (centiseconds <= pending_since_) centiseconds = pending_since_ + 1;
    flush(centiseconds - pending_since_);
  }
  current_.assign(pixels, pixels + size);
  current_palette_.assign(palette, palette + 16);
  pending_since_ = centiseconds;
}

void GifAnimation::flush(long delay) {
  if (!ok()) return;
  bool first = previous_.empty();
  if (first) {
    ColorMapObject* map = colour_map(current_palette_);
    failed_ = !map || EGifPutScreenDesc(gif_, width_, height_, 4, 0, map) == GIF_ERROR;
    GifFreeMapObject(map);
    // Plays in a loop, as art viewers expect.
    const unsigned char loop[3] = {1, 0, 0};
    failed_ = failed_ || EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
              EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
              EGifPutExtensionBlock(gif_, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR;
    if (failed_) return;
    global_palette_ = previous_palette_ = current_palette_;
  }
  // A changed palette changes every pixel: the frame is whole. Frames in
  // other colours than the first bring their own.
  const bool new_palette = current_palette_ != previous_palette_;
  int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (!first && !new_palette) {
    left = width_;
    top = height_;
    right = bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* a = &previous_[static_cast<std::size_t>(y) * width_];
      const std::uint8_t* b = &current_[static_cast<std::size_t>(y) * width_];
      if (std::memcmp(a, b, width_) == 0) continue;
      top = std::min(top, y);
      bottom = y;
      int x0 = 0, x1 = width_ - 1;
      while (a[x0] == b[x0]) ++x0;
      while (a[x1] == b[x1]) --x1;
      left = std::min(left, x0);
      right = std::max(right, x1);
    }
    if (bottom < 0) left = right = top = bottom = 0;  // the colours alone came back
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = static_cast<int>(std::clamp(delay, 1L, 65535L));
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  ColorMapObject* map = current_palette_ != global_palette_ ? colour_map(current_palette_) : nullptr;
  failed_ = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR ||
            EGifPutImageDesc(gif_, left, top, right - left + 1, bottom - top + 1, false, map) == GIF_ERROR;
  if (map) GifFreeMapObject(map);
  for (int y = top; y <= bottom && !failed_; ++y)
    failed_ = EGifPutLine(gif_, &current_[static_cast<std::size_t>(y) * width_ + left], right - left + 1) == GIF_ERROR;
  previous_ = current_;
  previous_palette_ = current_palette_;
}

bool GifAnimation::finish(long centiseconds, long hold) {
  if (pending_since_ >= 0) flush(std::max(1L, centiseconds - pending_since_) + hold);
  pending_since_ = -1;
  int error = 0;
  bool closed = gif_ && EGifCloseFile(gif_, &error) == GIF_OK;
  gif_ = nullptr;
  return closed && !failed_ && !previous_.empty();
}
