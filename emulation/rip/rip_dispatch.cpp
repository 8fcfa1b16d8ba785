// RIP command dispatch: which handler a collected command goes to, and the
// base-36 MegaNum numbers of command arguments.
#include "emulation/rip/rip_emulator.h"

namespace {

using WithText = void (RIPEMULATORCLASS::*)(const char*);
using WithoutText = void (RIPEMULATORCLASS::*)();

struct Command {
  char letter;
  WithText with_text;
  WithoutText without_text;
};

using R = RIPEMULATORCLASS;

constexpr Command LEVEL0[] = {
    {'#', nullptr, &R::RIP_NO_MORE},
    {'*', nullptr, &R::RIP_RESET_WINDOWS},
    {'=', &R::RIP_LINE_STYLE, nullptr},
    {'>', nullptr, &R::RIP_ERASE_EOL},
    {'@', &R::RIP_TEXT_XY, nullptr},
    {'A', &R::RIP_ARC, nullptr},
    {'B', &R::RIP_BAR, nullptr},
    {'C', &R::RIP_CIRCLE, nullptr},
    {'E', nullptr, &R::RIP_ERASE_VIEW},
    {'F', &R::RIP_FILL, nullptr},
    {'H', nullptr, &R::RIP_HOME},
    {'I', &R::RIP_PIE_SLICE, nullptr},
    {'L', &R::RIP_LINE, nullptr},
    {'O', &R::RIP_OVAL, nullptr},
    {'P', &R::RIP_POLYGON, nullptr},
    {'Q', &R::RIP_SET_PALETTE, nullptr},
    {'R', &R::RIP_RECTANGLE, nullptr},
    {'S', &R::RIP_FILL_STYLE, nullptr},
    {'T', &R::RIP_TEXT, nullptr},
    {'V', &R::RIP_OVAL_ARC, nullptr},
    {'W', &R::RIP_WRITE_MODE, nullptr},
    {'X', &R::RIP_PIXEL, nullptr},
    {'Y', &R::RIP_FONT_STYLE, nullptr},
    {'Z', &R::RIP_BEZIER, nullptr},
    {'a', &R::RIP_ONE_PALETTE, nullptr},
    {'c', &R::RIP_COLOR, nullptr},
    {'e', nullptr, &R::RIP_ERASE_WINDOW},
    {'g', &R::RIP_GOTOXY, nullptr},
    {'i', &R::RIP_OVAL_PIE_SLICE, nullptr},
    {'m', &R::RIP_MOVE, nullptr},
    {'o', &R::RIP_FILLED_OVAL, nullptr},
    {'p', &R::RIP_FILL_POLYGON, nullptr},
    {'s', &R::RIP_FILL_PATTERN, nullptr},
    {'v', &R::RIP_VIEWPORT, nullptr},
    {'w', &R::RIP_TEXT_WINDOW, nullptr},
};

constexpr Command LEVEL1[] = {
    {'B', &R::RIP_BUTTON_STYLE, nullptr},
    {'C', &R::RIP_GET_IMAGE, nullptr},
    {'E', nullptr, &R::RIP_END_TEXT},
    {'G', &R::RIP_COPY_REGION, nullptr},
    {'I', &R::RIP_LOAD_ICON, nullptr},
    {'K', nullptr, &R::RIP_KILL_MOUSE_FIELDS},
    {'M', &R::RIP_MOUSE, nullptr},
    {'P', &R::RIP_PUT_IMAGE, nullptr},
    {'R', &R::RIP_READ_SCENE, nullptr},
    {'T', &R::RIP_BEGIN_TEXT, nullptr},
    {'U', &R::RIP_BUTTON, nullptr},
    {'W', &R::RIP_WRITE_ICON, nullptr},
    {'t', &R::RIP_REGION_TEXT, nullptr},
};

// A table's commands by letter, found with one look-up per command.
struct ByLetter {
  const Command* of[128] = {};
  template <std::size_t N>
  constexpr explicit ByLetter(const Command (&table)[N]) {
    for (const Command& command : table)
      if (!of[static_cast<unsigned char>(command.letter)]) of[static_cast<unsigned char>(command.letter)] = &command;
  }
};
constexpr ByLetter LEVEL0_BY_LETTER(LEVEL0), LEVEL1_BY_LETTER(LEVEL1);

const Command* find(const ByLetter& table, char letter) {
  const auto code = static_cast<unsigned char>(letter);
  return code < 128 ? table.of[code] : nullptr;
}

}  // namespace

void RIPEMULATORCLASS::PARSERIPSTRING() {
  if (command_overflow_) {
    command_overflow_ = false;
    COMMANDLENGTH = 0;
    return;
  }
  if (COMMANDLENGTH == 0) return;
  COMMANDBUFFER[COMMANDLENGTH] = '\0';
  const Command* command = nullptr;
  const char* args = nullptr;
  if (COMMANDBUFFER[0] == '1') {
    // A lone "1" has its terminator at byte 1, which names no command.
    command = find(LEVEL1_BY_LETTER, COMMANDBUFFER[1]);
    args = COMMANDBUFFER + 2;
  } else {
    command = find(LEVEL0_BY_LETTER, COMMANDBUFFER[0]);
    args = COMMANDBUFFER + 1;
  }
  if (command) {
    if (command->with_text) {
      (this->*command->with_text)(args);
    } else {
      (this->*command->without_text)();
    }
  }
  COMMANDLENGTH = 0;
}

std::int32_t RIPEMULATORCLASS::MEGANUM(const char* p, std::int16_t width) {
  std::int32_t value = 0;
  for (std::int16_t i = 0; i < width; ++i) {
    const int c = static_cast<signed char>(p[i]);
    if (c >= 'a' && c <= 'z') {
      value = value * 36 + (c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      value = value * 36 + (c - 'A' + 10);
    } else {
      value = value * 36 + (c - '0');
    }
  }
  return value;
}
