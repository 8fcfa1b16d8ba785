/*
 * Compares what a door put on the caller's screen with a stored golden copy and describes the
 * difference; an empty string means they match. Text screens are turned into a readable listing
 * and compared byte for byte. RIPscrip screens are drawn to PNG by an external program and
 * compared pixel by pixel. In update mode both comparisons write the golden file instead of
 * checking it. On a mismatch the screen as seen is put beside the golden file, under its name with
 * .actual or .actual.png added.
 */
#include "testing/golden.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace doortest {

namespace {

// `found` tells a missing file from an empty one, since both return an empty string.
std::string read_file(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The first lines that differ, as a diff shows them.
std::string first_differences(const std::string& expected, const std::string& actual) {
  // Lines are matched by position, not realigned as diff does: one line inserted near the top
  // makes the lines after it count as different too. The report stops after eight.
  const auto want = lines_of(expected), got = lines_of(actual);
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < std::max(want.size(), got.size()) && shown < 8; ++i) {
    const std::string* w = i < want.size() ? &want[i] : nullptr;
    const std::string* g = i < got.size() ? &got[i] : nullptr;
    if (w && g && *w == *g) continue;
    ++shown;
    out += "  line " + std::to_string(i + 1) + ":\n";
    if (w) out += "  - " + *w + "\n";
    if (g) out += "  + " + *g + "\n";
  }
  return out;
}

std::string hex(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string& named_render_program() {
  // A static inside the function is made on first use, so the path can be set even while other
  // files' globals are still being initialised.
  static std::string path;
  return path;
}

std::string render_program() {
  // The environment comes first and is taken unchecked, then the path set by the test program if
  // it can be executed. The bare name at the end has no slash, so execlp() looks for it on PATH.
  if (const char* given = std::getenv("QUELLIX_RENDER"); given && *given) return given;
  if (!named_render_program().empty() && access(named_render_program().c_str(), X_OK) == 0)
    return named_render_program();
  return "quellix-render";
}

bool read_png(const std::string& path, std::vector<unsigned char>& pixels, unsigned& width, unsigned& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format must be set before PNG_IMAGE_SIZE, which works out the buffer from it: three bytes
  // a pixel, the step the pixel comparison below counts on.
  image.format = PNG_FORMAT_RGB;
  pixels.resize(PNG_IMAGE_SIZE(image));
  width = image.width;
  height = image.height;
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace

void set_render_program(std::string path) { named_render_program() = std::move(path); }

// Only the exact value 1 turns updating on; "0", "yes" or an empty value leaves the golden files
// alone.
bool updating_golden_files() {
  const char* update = std::getenv("DOORTEST_UPDATE_GOLDEN");
  return update && std::strcmp(update, "1") == 0;
}

std::string golden_text(const Screen& screen) {
  // The size and cursor position are part of the compared text, so a cursor left elsewhere fails
  // the test even when all the letters match.
  std::string out = "doortest screen " + std::to_string(screen.rows()) + "x" + std::to_string(screen.columns()) +
                    ", cursor " + std::to_string(screen.cursor_row()) + "," + std::to_string(screen.cursor_column()) +
                    "\n";
  for (int row = 1; row <= screen.rows(); ++row) out += screen.row_text(row) + "\n";
  out += "colours\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    std::string runs;
    for (int column = 1; column <= screen.columns();) {
      const int attribute = screen.cell(row, column).attribute;
      int end = column;
      while (end < screen.columns() && screen.cell(row, end + 1).attribute == attribute) ++end;
      // Attribute 07 is left out to keep the listing short, and rows with nothing else get no
      // line. Columns 5 to 9 of row 3 in attribute 1F are listed as "3: 5-9=1F".
      if (attribute != 0x07)
        runs += " " + std::to_string(column) + (end > column ? "-" + std::to_string(end) : "") + "=" + hex(attribute);
      column = end + 1;
    }
    if (!runs.empty()) out += std::to_string(row) + ":" + runs + "\n";
  }
  return out;
}

std::string compare_with_golden(const Screen& screen, const std::string& path) {
  const std::string actual = golden_text(screen);
  if (updating_golden_files()) return write_file(path, actual) ? "" : "cannot write the golden screen " + path;
  bool found = false;
  const std::string expected = read_file(path, found);
  if (found && expected == actual) return "";
  write_file(path + ".actual", actual);
  if (!found)
    return "no golden screen " + path + " (run with DOORTEST_UPDATE_GOLDEN=1 to write it; the screen as seen is in " +
           path + ".actual)";
  return "the caller's screen differs from " + path + " (diff -u " + path + " " + path + ".actual):\n" +
         first_differences(expected, actual);
}

std::string compare_rip_with_golden(const std::string& bytes, const std::string& path, const std::string& scratch) {
  const std::string input = scratch + "/screen.rip";
  // When updating, the program draws straight over the golden picture, and the method returns once
  // that has succeeded.
  const std::string drawn = updating_golden_files() ? path : scratch + "/screen.png";
  if (!write_file(input, bytes)) return "cannot write " + input;
  const std::string program = render_program();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp(program.c_str(), program.c_str(), "--rip", input.c_str(), drawn.c_str(), static_cast<char*>(nullptr));
    // Reached only if the program could not be started. _exit() leaves the child without running
    // the parent's exit handlers or flushing its copied buffers, and the non-zero status brings up
    // the message below.
    _exit(127);
  }
  int status = 0;
  // The test for a failed fork must come first, because waitpid() with -1 would wait for any
  // child.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "quellix-render (" + program + ") could not draw the RIPscrip screen";
  if (updating_golden_files()) return "";
  std::vector<unsigned char> want, got;
  unsigned want_w = 0, want_h = 0, got_w = 0, got_h = 0;
  if (!read_png(drawn, got, got_w, got_h)) return "cannot read the drawn screen " + drawn;
  const std::string actual_path = path + ".actual.png";
  bool found = false;
  const std::string drawn_bytes = read_file(drawn, found);
  // A golden picture that is there but cannot be decoded is reported the same way as a missing
  // one.
  if (!read_png(path, want, want_w, want_h)) {
    write_file(actual_path, drawn_bytes);
    return "no golden picture " + path + " (run with DOORTEST_UPDATE_GOLDEN=1 to write it; the screen as drawn is in " +
           actual_path + ")";
  }
  // Decoded pixels are compared, not file bytes, so a different PNG compression does not matter.
  if (want_w == got_w && want_h == got_h && want == got) return "";
  write_file(actual_path, drawn_bytes);
  // Sizes are settled before the loop below, which indexes both buffers with one offset and so
  // needs them equally long.
  if (want_w != got_w || want_h != got_h)
    return "the RIPscrip screen is " + std::to_string(got_w) + "x" + std::to_string(got_h) + ", " + path + " is " +
           std::to_string(want_w) + "x" + std::to_string(want_h) + " (drawn: " + actual_path + ")";
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < want.size(); i += 3) {
    // The count goes up only for pixels that differ, and the first of them is remembered by
    // number. Pixels run row by row, so in a picture 640 wide number 1290 is at (10, 2), counted
    // from 0.
    if (std::memcmp(&want[i], &got[i], 3) != 0 && differing++ == 0) first = i / 3;
  }
  return "the RIPscrip screen differs from " + path + " in " + std::to_string(differing) + " pixels, the first at (" +
         std::to_string(first % got_w) + ", " + std::to_string(first / got_w) + ") (drawn: " + actual_path + ")";
}

}  // namespace doortest
