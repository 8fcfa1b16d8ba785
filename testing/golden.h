// Golden screens: a screen kept in a file beside the test, text and colours
// in a form a diff reads, and RIPscrip screens as PNG pictures drawn by the
// kit's own renderer (quellix-render). DOORTEST_UPDATE_GOLDEN=1 writes the
// files from what the test sees instead of comparing.
#pragma once

#include <string>

#include "testing/screen.h"

namespace doortest {

// The screen in the golden file's form: a header with the size and the
// cursor, each row's text, then the runs of cells whose colours are not
// light grey on black ("9: 25-33=8A 34-44=04": row 9, columns 25 to 33 in
// blinking light green on black, ...).
std::string golden_text(const Screen& screen);

// Empty when the screen matches the file (or the file was written); else
// what differs, and the screen as seen is written beside it (PATH.actual).
std::string compare_with_golden(const Screen& screen, const std::string& path);

// The RIPscrip screen that `bytes` draw, against the PNG at `path`; a
// scratch folder for the renderer's files. quellix-render is found by
// QUELLIX_RENDER, else where the kit was installed, else on PATH.
std::string compare_rip_with_golden(const std::string& bytes, const std::string& path, const std::string& scratch);

// Whether golden files are being rewritten (DOORTEST_UPDATE_GOLDEN=1).
bool updating_golden_files();

// The renderer to run when QUELLIX_RENDER names none: the one installed with
// the kit, which its CMake package names to every program built on it.
void set_render_program(std::string path);
#ifdef QUELLIX_RENDER_PROGRAM
namespace golden_detail {
inline const bool render_program_named = (set_render_program(QUELLIX_RENDER_PROGRAM), true);
}  // namespace golden_detail
#endif

}  // namespace doortest
