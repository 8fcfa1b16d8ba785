// quellix-render INPUT OUTPUT.png: the picture of the sysop's screen after
// INPUT was sent to the caller. Text and ANSI go through the door's ANSI
// emulator onto the 80 x 25 text screen (640 x 400, 8 x 16 cells).
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <filesystem>

#include "console/console.h"
#include "emulation/ansi_emulator.h"
#include "emulation/rip/rip_emulator.h"
#include "host/offline_machine.h"
#include "host/png_writer.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

bool ends_with_rip(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".rip";
}

// RIPscrip goes through the door's RIP emulator onto the EGA screen, exactly
// as the sysop's graphics window shows it. The emulator finds ZYNRIP.FNT as
// the door does: the current folder, the installed data folder, beside the tool.
int render_rip_file_to_png(const std::vector<std::uint8_t>& bytes, const std::string& output) {
  namespace fs = std::filesystem;
  const fs::path output_path = fs::absolute(output);
  RIPEMULATORCLASS emulator;
  emulator.ENABLE();
  for (std::uint8_t b : bytes) emulator.PUTC(b);
  if (!host::write_ega_png(output_path.string())) {
    std::fprintf(stderr, "quellix-render: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: quellix-render [--rip] INPUT OUTPUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool rip = false;
  if (!args.empty() && args[0] == "--rip") {
    rip = true;
    args.erase(args.begin());
  }
  if (args.size() != 2) return usage();
  const std::string& input = args[0];
  const std::string& output = args[1];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quellix-render: cannot read %s\n", input.c_str());
    return 1;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  host::OfflineMachine machine;
  if (rip || ends_with_rip(input)) {
    // A failed graphics start ends the emulator's program with its message.
    try {
      return render_rip_file_to_png(bytes, output);
    } catch (const ProgramExit& e) {
      return e.status;
    }
  }

  UIINITIALIZE();
  KZANSIEMULATORCLASS emulator;
  emulator.ENABLE();
  for (std::uint8_t b : bytes) emulator.PUTC(b);

  const auto* cells = static_cast<const std::uint8_t*>(MK_FP(UIDISPLAYSEG, UIDISPLAYOFF));
  if (!host::write_text_png(output, cells)) {
    std::fprintf(stderr, "quellix-render: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
