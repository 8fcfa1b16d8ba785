// Text blocks ("1T", "1t", "1E"), the vertical region copy ("1G"), scene
// files played through PUTC ("1R") and the text cursor mid-line ("#").
#include <cstring>

#include "emulation/rip/rip_emulator.h"
#include "emulation/rip/rip_file_names.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace {

constexpr std::size_t LONGEST_BLOCK_LINE = 255;
constexpr int LAST_COPY_ROW = 349;
// A scene file may read another (or itself); past this depth a "1R" reads
// nothing, so a scene that includes itself ends.
constexpr int DEEPEST_SCENE = 8;
// Depth alone still lets a few lines that each read their own scene again
// cost K to the eighth bytes. One top-level "1R" plays at most this many
// bytes, nested scenes included: four times the largest real scenes (drawn
// for modems, they stay within tens of kilobytes). The rest is dropped
// unseen.
constexpr long SCENE_BYTE_BUDGET = 256L * 1024;
// How often, in scene bytes, playback lets the platform and the session's
// watchdog see signals and a lost carrier.
constexpr long SCENE_CHECK_INTERVAL = 512;

int scene_depth = 0;
long scene_bytes_left = 0;

std::int16_t number_at(const char* args, int at, int width) {
  return static_cast<std::int16_t>(RIPEMULATORCLASS::MEGANUM(args + at, static_cast<std::int16_t>(width)));
}

int char_width(char c) {
  const char one[2] = {c, '\0'};
  return textwidth(one);
}

}  // namespace

void RIPEMULATORCLASS::RIP_BEGIN_TEXT(const char* args) {
  if (std::strlen(args) != 10) return;
  TEXTBLOCKSAVE[0] = GRAPHLEFT;
  TEXTBLOCKSAVE[1] = GRAPHTOP;
  TEXTBLOCKSAVE[2] = GRAPHRIGHT;
  TEXTBLOCKSAVE[3] = GRAPHBOTTOM;
  TEXTBLOCKSAVE[4] = static_cast<std::int16_t>(getx());
  TEXTBLOCKSAVE[5] = static_cast<std::int16_t>(gety());
  TEXTBLOCKLINE = 0;
  GRAPHLEFT = number_at(args, 0, 2);
  GRAPHTOP = number_at(args, 2, 2);
  GRAPHRIGHT = number_at(args, 4, 2);
  GRAPHBOTTOM = number_at(args, 6, 2);
  set_graphics_window_viewport();
  moveto(0, 0);
  PENX = static_cast<std::int16_t>(getx());
  PENY = static_cast<std::int16_t>(gety());
}

void RIPEMULATORCLASS::RIP_REGION_TEXT(const char* args) {
  if (!args[0]) return;
  const std::int16_t justify = number_at(args, 0, 1);
  // Longer lines are cut to the length a block line holds.
  char text[LONGEST_BLOCK_LINE + 1];
  std::strncpy(text, args + 1, LONGEST_BLOCK_LINE);
  text[LONGEST_BLOCK_LINE] = '\0';
  const int y = textheight(text) * TEXTBLOCKLINE;
  ++TEXTBLOCKLINE;

  if (justify == 0) {
    outtextxy(0, y, text);
    return;
  }

  std::size_t end = std::strlen(text);
  while (end > 0 && text[end - 1] == ' ') --end;
  text[end] = '\0';
  if (end == 0) return;

  std::size_t first = 0;
  while (text[first] == ' ') ++first;
  int start_x = 0;
  if (first > 0) {
    char indent[LONGEST_BLOCK_LINE + 1];
    std::memcpy(indent, text, first);
    indent[first] = '\0';
    outtextxy(0, y, indent);
    start_x = textwidth(indent);
  }
  const int available = (GRAPHRIGHT - GRAPHLEFT + 1) - start_x;
  if (available == 0) return;

  const char* rest = text + first;
  const std::size_t count = end - first;
  std::int16_t advance[LONGEST_BLOCK_LINE];
  int total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    advance[i] = static_cast<std::int16_t>(char_width(rest[i]));
    total += advance[i];
  }
  // One pixel at a time to each character but the last, until the line
  // reaches the right edge.
  while (count > 1 && total < available) {
    for (std::size_t i = 0; i + 1 < count && total < available; ++i) {
      ++advance[i];
      ++total;
    }
  }
  std::int16_t x = static_cast<std::int16_t>(start_x);
  for (std::size_t i = 0; i < count; ++i) {
    const char one[2] = {rest[i], '\0'};
    outtextxy(x, y, one);
    x = static_cast<std::int16_t>(x + advance[i]);
  }
}

void RIPEMULATORCLASS::RIP_END_TEXT() {
  GRAPHLEFT = TEXTBLOCKSAVE[0];
  GRAPHTOP = TEXTBLOCKSAVE[1];
  GRAPHRIGHT = TEXTBLOCKSAVE[2];
  GRAPHBOTTOM = TEXTBLOCKSAVE[3];
  PENX = TEXTBLOCKSAVE[4];
  PENY = TEXTBLOCKSAVE[5];
  set_graphics_window_viewport();
  moveto(PENX, PENY);
}

void RIPEMULATORCLASS::RIP_COPY_REGION(const char* args) {
  if (std::strlen(args) != 12) return;
  int left = number_at(args, 0, 2);
  const int top = number_at(args, 2, 2);
  int right = number_at(args, 4, 2);
  const int bottom = number_at(args, 6, 2);
  const int destination = number_at(args, 10, 2);
  if (destination + (bottom - top + 1) > LAST_COPY_ROW) return;
  while (left % 8 != 0) --left;
  while (right % 8 != 0) ++right;
  const unsigned size = imagesize(left, top, right, bottom);
  if (size == 0xFFFF) return;
  void* image = dos_malloc(size);
  if (!image) return;
  getimage(left, top, right, bottom, image);
  putimage(left, destination, image, COPY_PUT);
  dos_free(image);
}

void RIPEMULATORCLASS::RIP_READ_SCENE(const char* args) {
  if (std::strlen(args) < 9) return;
  RIPACTIVE = 0;
  NONANSIPARSING = 1;
  // The command that asked for the scene is still in the buffer; the scene
  // starts at the beginning of a line with nothing pending.
  COMMANDLENGTH = 0;
  PENX = static_cast<std::int16_t>(getx());
  PENY = static_cast<std::int16_t>(gety());
  set_text_window_viewport();
  if (scene_depth == 0) scene_bytes_left = SCENE_BYTE_BUDGET;
  if (scene_depth >= DEEPEST_SCENE || scene_bytes_left <= 0) return;
  const char* name = args + 8;
  if (!rip_scene_name_allowed(name) || !dos_inside_current_directory(name)) return;
  // The session may end in the middle of a scene; the file is closed on the
  // way out all the same.
  struct Scene {
    DOSFILE* file;
    explicit Scene(DOSFILE* f) : file(f) { ++scene_depth; }
    ~Scene() {
      dos_fclose(file);
      --scene_depth;
    }
  };
  DOSFILE* file = dos_fopen(name, "rb");
  if (!file) return;
  // The scene's bytes reuse the command buffer, which holds the name; it is
  // not read again after the open.
  const Scene scene(file);
  for (int c = dos_fgetc(file); c != DOS_EOF && scene_bytes_left > 0; c = dos_fgetc(file)) {
    if (--scene_bytes_left % SCENE_CHECK_INTERVAL == 0) {
      platform_service();
      if (emulator_watchdog) emulator_watchdog();
    }
    PUTC(static_cast<std::uint8_t>(c));
  }
}

void RIPEMULATORCLASS::RIP_NO_MORE() {
  PENX = static_cast<std::int16_t>(getx());
  PENY = static_cast<std::int16_t>(gety());
  set_text_window_viewport();
  CURSORON();
  set_graphics_window_viewport();
  moveto(PENX, PENY);
}
