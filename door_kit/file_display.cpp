// Text files shown to both screens with More prompts, and RIPscrip data
// sent without paging.
#include "door_kit/doorkit.h"
#include "emulation/emulator.h"

namespace {

constexpr int PAGE_LINES = 22;

struct Prompt {
  const char* text;
  const char* erase;
};

constexpr Prompt PLAIN_PROMPT = {"<N>onstop or <ENTER> for more? ",
                                 "\r                               \r"};
constexpr Prompt BREAKABLE_PROMPT = {"<S>top, <N>onstop or <ENTER> for more? ",
                                     "\r                                       \r"};

int upper(int key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

enum class Answer { more, nonstop, stop };

Answer ask_for_more(const Prompt& prompt, bool breakable) {
  KZPUTS(prompt.text);
  for (;;) {
    const int key = upper(KZGETCH());
    if (key == 13) return Answer::more;
    if (key == 'N') return Answer::nonstop;
    if (breakable && key == 'S') return Answer::stop;
  }
}

void display_paged(const char* path, bool breakable) {
  const Prompt& prompt = breakable ? BREAKABLE_PROMPT : PLAIN_PROMPT;
  DOSFILE* file = dos_fopen(path, "rt");
  if (!file) return;
  int lines = 0;
  bool nonstop = false;
  while (!dos_feof(file)) {
    const int c = dos_fgetc(file);
    if (c == DOS_EOF) break;  // end of file or a read error
    KZPUTCH(c);
    // The space bar stops a breakable file at once; other keys are swallowed.
    if (breakable && INPUT_WAITING() && KZGETCH() == ' ') {
      KZPUTCH('\n');
      KZSETCOLOR(7, 0);
      dos_fclose(file);
      return;
    }
    if (c != '\n' || nonstop || ++lines < PAGE_LINES) continue;
    lines = 0;
    const Answer answer = ask_for_more(prompt, breakable);
    KZPUTS(prompt.erase);
    if (answer == Answer::stop) {
      dos_fclose(file);
      return;
    }
    if (answer == Answer::nonstop) nonstop = true;
  }
  dos_fclose(file);
}

}  // namespace

void KZDISPLAYFILE(const char* path) { display_paged(path, false); }

void KZDISPLAYBREAKABLEFILE(const char* path) { display_paged(path, true); }

void KZDISPLAYRIPFILE(const char* path) {
  TERMINAL->NONANSIPARSINGON();
  DOSFILE* file = dos_fopen(path, "rt");
  if (!file) return;
  for (int c = dos_fgetc(file); c != DOS_EOF; c = dos_fgetc(file)) KZPUTCH(c);
  dos_fclose(file);
}

void KZDISPLAYRIPSTRING(const char* s) {
  TERMINAL->NONANSIPARSINGON();
  KZPUTS(s);
}
