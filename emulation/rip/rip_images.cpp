// The image clipboard ("1C", "1P"), icon files ("1W", "1I") and the icon
// helpers that buttons use. Images keep the graphics library's getimage
// layout, which is also the content of an icon file.
#include <cstring>

#include "emulation/rip/rip_emulator.h"
#include "emulation/rip/rip_file_names.h"
#include "platform/dos.h"

namespace {

constexpr std::size_t LONGEST_ICON_PATH = 255;
constexpr long LARGEST_IMAGE = 0xFFFF;

std::int16_t number_at(const char* args, int at, int width) {
  return static_cast<std::int16_t>(RIPEMULATORCLASS::MEGANUM(args + at, static_cast<std::int16_t>(width)));
}

unsigned word_at(const std::uint8_t* p) { return static_cast<unsigned>(p[0] | p[1] << 8); }

// The icon directory, the name, and the extension unless the name already
// ends with it. False for a name that would leave the icon directory, or
// when the path would pass 255 characters.
bool compose_icon_path(const char* directory, const char* name, const char* extension,
                       char (&path)[LONGEST_ICON_PATH + 1]) {
  if (!rip_icon_name_allowed(name)) return false;
  const std::size_t d = directory ? std::strlen(directory) : 0, n = std::strlen(name), e = std::strlen(extension);
  const bool has_extension = n >= e && std::strcmp(name + n - e, extension) == 0;
  if (d + n + (has_extension ? 0 : e) > LONGEST_ICON_PATH) return false;
  if (directory) std::memcpy(path, directory, d);
  std::memcpy(path + d, name, n + 1);
  if (!has_extension) std::strcat(path, extension);
  return true;
}

// putimage reads as many bytes as the header's width and height ask for;
// an icon file that holds fewer is not an image.
bool holds_whole_image(const std::uint8_t* image, long length) {
  if (length < 4) return false;
  const unsigned needed = imagesize(0, 0, static_cast<int>(word_at(image)), static_cast<int>(word_at(image + 2)));
  return needed != 0xFFFF && length >= static_cast<long>(needed);
}

}  // namespace

void RIPEMULATORCLASS::PUTCLIPBOARD(std::uint16_t size, const void* image) {
  if (CLIPBOARD) dos_free(CLIPBOARD);
  CLIPBOARD = static_cast<std::uint8_t*>(dos_malloc(size));
  if (!CLIPBOARD) return;
  std::memcpy(CLIPBOARD, image, size);
  CLIPBOARDSIZE = size;
}

void RIPEMULATORCLASS::RIP_GET_IMAGE(const char* args) {
  if (std::strlen(args) != 9) return;
  const int x0 = number_at(args, 0, 2), y0 = number_at(args, 2, 2);
  const int x1 = number_at(args, 4, 2), y1 = number_at(args, 6, 2);
  const unsigned size = imagesize(x0, y0, x1, y1);
  if (size == 0xFFFF) return;
  void* image = dos_malloc(size);
  if (!image) return;
  getimage(x0, y0, x1, y1, image);
  PUTCLIPBOARD(static_cast<std::uint16_t>(size), image);
  dos_free(image);
}

void RIPEMULATORCLASS::RIP_PUT_IMAGE(const char* args) {
  if (std::strlen(args) != 7 || !CLIPBOARD) return;
  putimage(number_at(args, 0, 2), number_at(args, 2, 2), CLIPBOARD, number_at(args, 4, 2));
}

void RIPEMULATORCLASS::RIP_WRITE_ICON(const char* args) {
  if (std::strlen(args) < 2 || !CLIPBOARD) return;
  const char* name = args + 1;
  char path[LONGEST_ICON_PATH + 1];
  char temporary[LONGEST_ICON_PATH + 1];
  if (!compose_icon_path(ICONPATH, name, ".ICN", path)) return;
  // Written beside its final place and renamed over it, so an icon file is
  // always whole or absent.
  if (!compose_icon_path(ICONPATH, "~QXICON.TMP", ".TMP", temporary)) return;
  DOSFILE* file = dos_fopen(temporary, "wb");
  if (!file) return;
  const bool written = dos_fwrite(CLIPBOARD, 1, CLIPBOARDSIZE, file) == CLIPBOARDSIZE;
  const bool closed = dos_fclose(file) == 0;
  if (!written || !closed || dos_rename(temporary, path) != 0) dos_remove(temporary);
}

void RIPEMULATORCLASS::RIP_LOAD_ICON(const char* args) {
  if (std::strlen(args) < 10) return;
  LOADANDDISPLAYICON(number_at(args, 0, 2), number_at(args, 2, 2), number_at(args, 4, 2),
                     number_at(args, 6, 1), args + 9, ".ICN");
}

void RIPEMULATORCLASS::LOADANDDISPLAYICON(std::int16_t x, std::int16_t y, std::int16_t mode,
                                          std::int16_t clipboard, const char* name,
                                          const char* extension) {
  char path[LONGEST_ICON_PATH + 1];
  if (!compose_icon_path(ICONPATH, name, extension, path)) return;
  DOSFILE* file = dos_fopen(path, "rb");
  if (!file) return;
  dos_fseek(file, 0, 2);
  const long length = dos_ftell(file);
  dos_fseek(file, 0, 0);
  // Images are 16-bit sized; a larger file cannot be one.
  void* image = length > 0 && length < LARGEST_IMAGE ? dos_malloc(static_cast<std::size_t>(length)) : nullptr;
  if (!image) {
    dos_fclose(file);
    return;
  }
  const long got = static_cast<long>(dos_fread(image, 1, static_cast<std::size_t>(length), file));
  dos_fclose(file);
  if (holds_whole_image(static_cast<const std::uint8_t*>(image), got)) {
    putimage(x, y, image, mode);
    if (clipboard) PUTCLIPBOARD(static_cast<std::uint16_t>(got), image);
  }
  dos_free(image);
}

void RIPEMULATORCLASS::GETICONPARAMETERS(const char* name, std::int16_t& width_less_one,
                                         std::int16_t& height_less_one, std::int16_t& hot_present) {
  width_less_one = height_less_one = 0;
  char path[LONGEST_ICON_PATH + 1];
  hot_present = compose_icon_path(ICONPATH, name, ".HIC", path) && dos_access(path, 0) == 0 ? 1 : 0;
  if (!compose_icon_path(ICONPATH, name, ".ICN", path)) return;
  DOSFILE* file = dos_fopen(path, "rb");
  if (!file) return;
  std::uint8_t header[4];
  if (dos_fread(header, 1, sizeof header, file) == sizeof header) {
    width_less_one = static_cast<std::int16_t>(word_at(header));
    height_less_one = static_cast<std::int16_t>(word_at(header + 2));
  }
  dos_fclose(file);
}
