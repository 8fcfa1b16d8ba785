// Arbitrary bytes as an icon file in the ICONS folder, read through the real
// file path (into a buffer of exactly the file's size, so a read past its
// bytes is caught): loaded by "1I" at any place and in any mode, then pasted
// from the clipboard by "1P"; or as the .ICN and .HIC faces of an icon
// button. An image may only change pixels inside its own rectangle, every
// pixel stays a palette index, and the clipboard holds the file byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;
using fuzz_support::mega;

constexpr std::int16_t ICON_BUTTON = 0x0080;
constexpr std::int16_t HOT_ICON = 0x1000;
constexpr std::int16_t BEVEL = 0x0200;

struct Harness {
  testing_support::FakeMachine machine;
  fuzz_support::DriveF drive{machine};
  RIPEMULATORCLASS rip;

  Harness() {
    std::filesystem::create_directories(drive.folder / "ICONS");
    fuzz_support::enable_rip(rip);
    const std::string icons = drive.dos_folder + "ICONS\\";
    dos_free(rip.ICONPATH);
    rip.ICONPATH = static_cast<char*>(dos_malloc(icons.size() + 1));
    std::memcpy(rip.ICONPATH, icons.c_str(), icons.size() + 1);
  }
};

std::vector<std::uint8_t> screen() {
  const std::uint8_t* p = pc::ega_screen().pixels;
  return {p, p + pc::EGA_WIDTH * pc::EGA_HEIGHT};
}

unsigned word_at(const std::uint8_t* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }

// Every pixel that differs from `before` lies in the image's rectangle at
// (x, y) of the viewport; an image without a whole header changes nothing.
void check_changes_inside(const std::vector<std::uint8_t>& before, int x, int y, const std::uint8_t* image,
                          std::size_t size) {
  viewporttype view;
  getviewsettings(&view);
  long left = view.left + x, top = view.top + y, right = left - 1, bottom = top - 1;
  if (size >= 4) {
    right = left + word_at(image);
    bottom = top + word_at(image + 2);
  }
  const std::vector<std::uint8_t> after = screen();
  for (int py = 0; py < pc::EGA_HEIGHT; ++py) {
    for (int px = 0; px < pc::EGA_WIDTH; ++px) {
      const std::size_t i = static_cast<std::size_t>(py) * pc::EGA_WIDTH + px;
      if (after[i] != before[i]) check(px >= left && px <= right && py >= top && py <= bottom);
      check(after[i] <= 15);
    }
  }
}

void load_and_paste(RIPEMULATORCLASS& rip, fuzz_support::Input& in, const std::string& icon) {
  const int x = static_cast<int>(in.word() % 700), y = static_cast<int>(in.word() % 400);
  const int mode = in.byte() % 5;
  const bool to_clipboard = in.byte() & 1;
  const int paste_x = static_cast<int>(in.word() % 700), paste_y = static_cast<int>(in.word() % 400);
  const int paste_mode = in.byte() % 5;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(icon.data());

  std::vector<std::uint8_t> before = screen();
  fuzz_support::send(rip, "!|1I" + mega(x) + mega(y) + mega(mode) + (to_clipboard ? "1" : "0") + "00F\n");
  check_changes_inside(before, x, y, bytes, icon.size());
  if (!rip.CLIPBOARD) return;
  check(to_clipboard);
  check(rip.CLIPBOARDSIZE == icon.size() && std::memcmp(rip.CLIPBOARD, bytes, icon.size()) == 0);

  before = screen();
  fuzz_support::send(rip, "!|1P" + mega(paste_x) + mega(paste_y) + mega(paste_mode) + "0\n");
  check_changes_inside(before, paste_x, paste_y, bytes, icon.size());
}

// Unselected, selected with a hot face, selected without one.
void icon_button(RIPEMULATORCLASS& rip, fuzz_support::Input& in) {
  const int x = static_cast<int>(in.word() % 640), y = static_cast<int>(in.word() % 350);
  const std::uint8_t look = in.byte();
  const int flags = ICON_BUTTON | (look & 1 ? HOT_ICON : 0) | (look & 2 ? BEVEL : 0);
  const int state = (look >> 2) & 1;
  fuzz_support::send(rip, "!|1B0000" + mega(0) + mega(flags, 4) + mega(look >> 3 & 3) + "0F000F080700000000" +
                              std::string(6, '0') + "\n");
  fuzz_support::send(rip, "!|1U" + mega(x) + mega(y) + mega(x) + mega(y) + "00" + std::to_string(state) + "0F\n");
  fuzz_support::check_palette_indices();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  RIPEMULATORCLASS& rip = harness.rip;
  // The window reset empties the clipboard and the screen.
  fuzz_support::reset_rip_stream(rip);
  check(rip.CLIPBOARD == nullptr);

  // A byte choosing the test, one for the length of a button's .HIC, eleven
  // of placement, then the file.
  fuzz_support::Input in{data, size};
  const std::uint8_t use = in.byte();
  const std::size_t hot_bytes = in.byte();
  fuzz_support::Input placement{in.data, std::min<std::size_t>(in.size, 11)};
  in.data += placement.size;
  in.size -= placement.size;
  const std::string icon = in.rest();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(icon.data());
  if (use & 1) {
    const std::size_t split = icon.size() > hot_bytes ? icon.size() - hot_bytes : 0;
    harness.drive.write("ICONS/F.ICN", bytes, split);
    harness.drive.write("ICONS/F.HIC", bytes + split, icon.size() - split);
    icon_button(rip, placement);
  } else {
    harness.drive.write("ICONS/F.ICN", bytes, icon.size());
    load_and_paste(rip, placement, icon);
  }
  fuzz_support::check_rip_parser(rip);
  return 0;
}
