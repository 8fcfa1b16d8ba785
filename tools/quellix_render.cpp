// quellix-render: pictures of art files as the door shows them.
//
//   quellix-render [OPTIONS] INPUT OUTPUT.png
//   quellix-render [OPTIONS] INPUT... --out DIR
//   quellix-render --info FILE...
//
// ANSI and text files (.ans, .asc, .txt) become their whole canvas: every row
// the file writes, as wide as its SAUCE record says (or 80), read by the
// door's own ANSI interpreter. --screen, and
// any other kind of file, gives the caller's 80 x 25 screen after the door
// sent the file, through the door's own ANSI emulator. RIPscrip (.rip or
// --rip) goes through the door's RIP emulator onto the 640 x 350 EGA screen.
// --baud N writes an animated GIF of the screen as the bytes arrive at N bits
// a second.
#include <getopt.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "emulation/ansi_emulator.h"
#include "emulation/rip/rip_emulator.h"
#include "host/wiring/door_options.h"
#include "host/wiring/offline_machine.h"
#include "host/files/png_writer.h"
#include "host/files/sauce.h"
#include "host/files/screen_image.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tools/ansi_canvas.h"
#include "tools/gif_animation.h"

namespace fs = std::filesystem;

namespace {

// No art file comes near this; a larger input is not drawn.
constexpr std::uintmax_t LARGEST_INPUT = 64u << 20;
// An animation has at most this many steps; a long file at a slow speed
// takes longer steps.
constexpr long MOST_STEPS = 6000;

struct Options {
  bool rip = false, screen = false, info = false;
  long baud = 0;
  std::string icons, out_dir;
  std::vector<std::string> inputs;
  std::string output;
};

// In a batch on a terminal the progress line is redrawn in place; messages
// start by clearing it.
bool progress_on_terminal = false;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  std::fputs(progress_on_terminal ? "\r\x1b[Kquellix-render: " : "quellix-render: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

std::string lower_extension(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::optional<std::vector<std::uint8_t>> read_input(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > LARGEST_INPUT) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The file as the door sends it: without its SAUCE record, and for text up
// to the end-of-file Ctrl-Z, where the door's file display stops too.
std::vector<std::uint8_t> content_of(std::vector<std::uint8_t> bytes, const std::optional<host::Sauce>& sauce,
                                     std::size_t content, bool text) {
  if (sauce) bytes.resize(content);
  if (text) bytes.resize(static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0x1A) - bytes.begin()));
  return bytes;
}

// --- pictures ------------------------------------------------------------

// Drawn a text row at a time, so a tall canvas never needs its whole picture
// in memory.
bool write_canvas(const std::string& output, const AnsiCanvas& canvas, const host::Sauce* sauce) {
  const int columns = canvas.columns(), rows = canvas.rows();
  const bool blink = !(sauce && sauce->ice_colours());
  const bool nine = sauce && sauce->letter_spacing() == 2;
  const int width = columns * (nine ? 9 : 8), height = rows * 16;
  // Legacy aspect: the picture as a CRT showed it, 4:3 for each 25 rows, by
  // repeating pixel rows.
  const int shown_height = sauce && sauce->aspect() == 1 ? height * (nine ? 27 : 6) / (nine ? 20 : 5) : height;
  const std::size_t packed_row = static_cast<std::size_t>(columns) * 4;
  const std::size_t shown_row = (static_cast<std::size_t>(width) + 1) / 2;
  std::vector<std::uint8_t> text_row(packed_row * 16), wide, wide_packed;
  if (nine) {
    wide.resize(static_cast<std::size_t>(width) * 16);
    wide_packed.resize(shown_row * 16);
  }
  int drawn = -1;
  return host::write_packed_png_rows(output, width, shown_height, host::text_palette(), [&](int y) {
    const int source = static_cast<int>(static_cast<long long>(y) * height / shown_height);
    const int row = source / 16;
    if (row != drawn) {
      const std::uint8_t* cells = canvas.cells() + static_cast<std::size_t>(row) * columns * 2;
      host::render_text_packed(cells, columns, 1, blink, text_row.data());
      if (nine) {
        host::widen_to_nine_pixels(text_row.data(), cells, columns, 1, blink, wide.data());
        for (int r = 0; r < 16; ++r)
          host::pack_pixels(&wide[static_cast<std::size_t>(r) * width], width, &wide_packed[r * shown_row]);
      }
      drawn = row;
    }
    return nine ? &wide_packed[(source % 16) * shown_row] : &text_row[(source % 16) * packed_row];
  });
}

const std::uint8_t* screen_cells() { return static_cast<const std::uint8_t*>(MK_FP(UIDISPLAYSEG, UIDISPLAYOFF)); }

// Feeds the bytes at `baud` bits a second (ten bits a byte on the line),
// handing the animation the screen after each step of line time.
template <typename Feed, typename Frame>
bool animate(const std::vector<std::uint8_t>& bytes, long baud, GifAnimation& gif, Feed feed, Frame frame) {
  const long total = static_cast<long>(std::min<std::size_t>(bytes.size(), 1u << 30)) * 1000 / baud;  // centiseconds
  const long step = std::max(10L, (total + MOST_STEPS - 1) / MOST_STEPS);
  frame(0L);
  long next = step;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    feed(bytes[i]);
    const long now = static_cast<long>(i + 1) * 1000 / baud;
    if (now >= next) {
      frame(now);
      next = (now / step + 1) * step;
    }
  }
  frame(total);
  return gif.finish(total, 300);
}

int render_screen(const std::vector<std::uint8_t>& bytes, const Options& options, const std::string& output) {
  UIINITIALIZE();
  KZANSIEMULATORCLASS emulator;
  emulator.ENABLE();
  if (options.baud > 0) {
    GifAnimation gif(output, host::TEXT_PIXELS_WIDTH, host::TEXT_PIXELS_HEIGHT);
    std::vector<std::uint8_t> packed(host::TEXT_PIXELS_WIDTH / 2 * host::TEXT_PIXELS_HEIGHT);
    std::vector<std::uint8_t> pixels(packed.size() * 2), last_cells;
    bool ok = gif.ok() && animate(
                              bytes, options.baud, gif, [&](std::uint8_t b) { emulator.PUTC(b); },
                              [&](long now) {
                                // Most steps change nothing on the screen.
                                const std::uint8_t* cells = screen_cells();
                                if (!last_cells.empty() && std::equal(last_cells.begin(), last_cells.end(), cells))
                                  return;
                                last_cells.assign(cells, cells + 80 * 25 * 2);
                                host::render_text_packed(cells, 80, 25, true, packed.data());
                                for (std::size_t i = 0; i < packed.size(); ++i) {
                                  pixels[2 * i] = packed[i] >> 4;
                                  pixels[2 * i + 1] = packed[i] & 15;
                                }
                                gif.show(pixels.data(), host::text_palette(), now);
                              });
    if (!ok) say("cannot write %s", output.c_str());
    return ok ? 0 : 1;
  }
  for (std::uint8_t b : bytes) emulator.PUTC(b);
  if (!host::write_text_png(output, screen_cells())) {
    say("cannot write %s", output.c_str());
    return 1;
  }
  return 0;
}

// --- RIPscrip icons --------------------------------------------------------

// The DOS name of a host folder, for the emulator's icon path.
std::optional<std::string> dos_folder(const fs::path& folder) {
  const std::string root = dos_host_path("\\");
  std::string path = fs::absolute(folder).lexically_normal().string();
  if (root.empty() || path.compare(0, root.size(), root) != 0) return std::nullopt;
  path.erase(0, root.size());
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!path.empty() && path.back() != '\\') path += '\\';
  return std::string(1, static_cast<char>('A' + dos_getdisk())) + ":\\" + path;
}

// Names the scene loads ("1I", and buttons' icons, "1U") that are neither in
// the icon folder nor written by the scene itself ("1W") before it loads them.
std::vector<std::string> missing_icons(const std::vector<std::uint8_t>& bytes, const fs::path& folder) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::set<std::string> present, warned;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) present.insert(upper(entry.path().filename().string()));
  std::vector<std::string> missing;
  const std::string text(bytes.begin(), bytes.end());
  for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 1)) {
    if (at + 2 >= text.size() || text[at + 1] != '1') continue;
    const char command = text[at + 2];
    // Where the name starts in each command's arguments.
    const std::size_t skip = command == 'I' ? 9 : command == 'U' ? 12 : command == 'W' ? 1 : std::string::npos;
    if (skip == std::string::npos) continue;
    const std::size_t args = at + 3, end = text.find_first_of("|\r\n", args);
    const std::string arguments = text.substr(args, end == std::string::npos ? std::string::npos : end - args);
    if (arguments.size() <= skip) continue;
    std::string name = upper(arguments.substr(skip));
    if (command == 'U') name = name.substr(0, name.find("<>"));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) continue;
    if (name.find('.') == std::string::npos) name += ".ICN";
    if (command == 'W')
      present.insert(name);
    else if (!present.count(name) && warned.insert(name).second)
      missing.push_back(name);
  }
  return missing;
}

// The ICONS folder beside the scene, in any case, as the door's DOS names
// would find it.
fs::path icons_beside(const std::string& input) {
  const fs::path folder = fs::absolute(input).parent_path();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "ICONS" && entry.is_directory(ec)) return entry.path();
  }
  return folder / "ICONS";
}

// Where a render's "1W" writes go when the caller did not ask for them: a
// folder of its own holding copies of the icons, removed when done.
class ScratchIcons {
 public:
  explicit ScratchIcons(const fs::path& from) {
    char name[] = "/tmp/quellix-render-XXXXXX";
    if (!mkdtemp(name)) return;
    folder_ = name;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
      std::error_code copy_error;
      if (entry.is_regular_file(copy_error) && entry.file_size(copy_error) <= 0xFFFF)
        fs::copy_file(entry.path(), folder_ / entry.path().filename(), copy_error);
    }
  }
  ~ScratchIcons() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
};

int render_rip(const std::vector<std::uint8_t>& bytes, const Options& options, const std::string& input,
               const std::string& output) {
  const fs::path output_path = fs::absolute(output);
  const fs::path icons = options.icons.empty() ? icons_beside(input) : fs::absolute(options.icons);
  for (const std::string& name : missing_icons(bytes, icons))
    say("warning: %s: icon %s is not in %s", input.c_str(), name.c_str(), icons.c_str());
  std::optional<ScratchIcons> scratch;
  if (options.icons.empty()) scratch.emplace(icons);

  // The emulator finds ZYNRIP.FNT as the door does: the current folder, the
  // installed data folder, beside the tool.
  RIPEMULATORCLASS emulator;
  emulator.ENABLE();
  std::optional<std::string> folder;
  if (scratch && scratch->folder().empty())
    say("warning: no scratch folder for the scene's icon writes; its icons are not read either");
  else
    folder = dos_folder(scratch ? scratch->folder() : icons);
  if (!folder) {
    say("warning: %s: icons cannot be reached from the emulated drive", input.c_str());
    folder = std::string("\\NUL\\");
  }
  dos_free(emulator.ICONPATH);
  emulator.ICONPATH = static_cast<char*>(dos_malloc(folder->size() + 1));
  if (emulator.ICONPATH) std::memcpy(emulator.ICONPATH, folder->c_str(), folder->size() + 1);

  if (options.baud > 0) {
    GifAnimation gif(output_path.string(), pc::EGA_WIDTH, pc::EGA_HEIGHT);
    std::uint32_t palette[16];
    std::uint64_t shown = 0;
    bool ok = gif.ok() && animate(
                              bytes, options.baud, gif, [&](std::uint8_t b) { emulator.PUTC(b); },
                              [&](long now) {
                                pc::EgaScreen screen = pc::ega_screen();
                                if (screen.serial == shown && now > 0) return;
                                shown = screen.serial;
                                for (int i = 0; i < 16; ++i) palette[i] = pc::ega_rgb(screen.palette[i]);
                                gif.show(screen.pixels, palette, now);
                              });
    if (!ok) say("cannot write %s", output.c_str());
    return ok ? 0 : 1;
  }
  for (std::uint8_t b : bytes) emulator.PUTC(b);
  if (!host::write_ega_png(output_path.string())) {
    say("cannot write %s", output.c_str());
    return 1;
  }
  return 0;
}

// --- one file --------------------------------------------------------------

int render_file(const Options& options, const std::string& input, const std::string& output) {
  auto bytes = read_input(input);
  if (!bytes) {
    say("cannot read %s", input.c_str());
    return 1;
  }
  std::size_t content = 0;
  const auto sauce = host::read_sauce(*bytes, &content);
  const std::string ext = lower_extension(input);
  const bool rip = options.rip || ext == ".rip";
  const std::vector<std::uint8_t> data = content_of(std::move(*bytes), sauce, content, !rip);

  if (!rip && !options.screen && options.baud == 0 && (ext == ".ans" || ext == ".asc" || ext == ".txt")) {
    AnsiCanvas canvas(sauce && sauce->width() > 0 ? sauce->width() : 80);
    canvas.write(data.data(), data.size());
    if (canvas.cut()) say("warning: %s: only the first %d rows are drawn", input.c_str(), AnsiCanvas::MAX_ROWS);
    if (!write_canvas(output, canvas, sauce ? &*sauce : nullptr)) {
      say("cannot write %s", output.c_str());
      return 1;
    }
    return 0;
  }

  host::OfflineMachine machine;
  // A failed graphics start ends the emulator's program with its message.
  try {
    return rip ? render_rip(data, options, input, output) : render_screen(data, options, output);
  } catch (const ProgramExit& e) {
    return e.status ? e.status : 1;
  }
}

// --- --info ----------------------------------------------------------------

int print_info(const std::vector<std::string>& files) {
  int status = 0;
  for (const std::string& file : files) {
    auto bytes = read_input(file);
    if (!bytes) {
      say("cannot read %s", file.c_str());
      status = 1;
      continue;
    }
    const auto sauce = host::read_sauce(*bytes);
    if (!sauce) {
      std::printf("%s: no SAUCE record\n", file.c_str());
      continue;
    }
    std::string date = sauce->date;
    if (date.size() == 8) date = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
    std::printf("%s\n  title:  %s\n  author: %s\n  group:  %s\n  date:   %s\n  size:   %u bytes\n", file.c_str(),
                sauce->title.c_str(), sauce->author.c_str(), sauce->group.c_str(), date.c_str(), sauce->file_size);
    if (sauce->width() > 0) std::printf("  width:  %d characters\n", sauce->width());
    if (sauce->height() > 0) std::printf("  lines:  %d\n", sauce->height());
    static const char* const spacing[] = {"legacy letter spacing", "8-pixel letters", "9-pixel letters", "spacing 3"};
    static const char* const aspect[] = {"legacy aspect", "stretched as on a CRT", "square pixels", "aspect 3"};
    std::printf("  flags:  %s, %s, %s\n", sauce->ice_colours() ? "iCE colours" : "blinking",
                spacing[sauce->letter_spacing()], aspect[sauce->aspect()]);
    if (!sauce->font.empty()) std::printf("  font:   %s\n", sauce->font.c_str());
    for (const std::string& line : sauce->comments) std::printf("  | %s\n", line.c_str());
  }
  return status;
}

// --- batches -----------------------------------------------------------------

// Each input's picture keeps the input's folder below the folder all the
// inputs share, and is named for the input's stem; two inputs of one folder
// with one stem (x.ans, x.asc) keep their extensions too. Empty where the
// name is an earlier input's: the same file named twice, or a name that
// ends up like another's (x.ans.txt beside x.ans and x.asc).
std::vector<std::string> batch_outputs(const Options& options, const std::string& suffix) {
  std::vector<fs::path> inputs;
  for (const std::string& input : options.inputs) {
    std::error_code ec;
    inputs.push_back(fs::absolute(input, ec).lexically_normal());
  }
  fs::path shared = inputs.front().parent_path();
  for (const fs::path& input : inputs) {
    const fs::path folder = input.parent_path();
    const auto differs = std::mismatch(shared.begin(), shared.end(), folder.begin(), folder.end()).first;
    fs::path common;
    for (auto part = shared.begin(); part != differs; ++part) common /= *part;
    shared = common;
  }
  // The names of one stem in one folder, the same file named twice once.
  std::map<std::pair<fs::path, fs::path>, std::set<fs::path>> stems;
  std::vector<fs::path> folders;
  for (const fs::path& input : inputs) {
    fs::path folder = input.parent_path().lexically_relative(shared);
    if (folder == ".") folder.clear();
    folders.push_back(folder);
    stems[{folder, input.stem()}].insert(input.filename());
  }
  std::vector<std::string> outputs;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const fs::path name = stems[{folders[i], inputs[i].stem()}].size() > 1 ? inputs[i].filename() : inputs[i].stem();
    std::string output = (fs::path(options.out_dir) / folders[i] / name).string() + suffix;
    outputs.push_back(taken.insert(output).second ? output : "");
  }
  return outputs;
}

// Each file in a process of its own: the PC model starts fresh for it, and a
// file that breaks a render cannot stop the rest.
int render_batch(const Options& options) {
  progress_on_terminal = isatty(STDERR_FILENO);
  const std::string suffix = options.baud > 0 ? ".gif" : ".png";
  const std::vector<std::string> outputs = batch_outputs(options, suffix);
  int failed = 0;
  const std::size_t total = options.inputs.size();
  for (std::size_t i = 0; i < total; ++i) {
    const std::string& input = options.inputs[i];
    const std::string& output = outputs[i];
    if (output.empty()) {
      say("%s: not drawn, its picture's name is an earlier file's", input.c_str());
      ++failed;
      continue;
    }
    std::error_code ec;
    fs::create_directories(fs::path(output).parent_path(), ec);
    if (progress_on_terminal)
      std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s", i + 1, total, input.c_str());
    else
      std::fprintf(stderr, "[%zu/%zu] %s -> %s\n", i + 1, total, input.c_str(), output.c_str());
    std::fflush(stderr);
    pid_t child = fork();
    if (child == 0) _exit(render_file(options, input, output));
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (child < 0 || !WIFEXITED(status)) say("%s: the render failed", input.c_str());
      ++failed;
    }
  }
  if (progress_on_terminal) std::fputs("\r\x1b[K", stderr);
  progress_on_terminal = false;
  say("%zu of %zu files drawn into %s", total - failed, total, options.out_dir.c_str());
  return failed ? 1 : 0;
}

const char SYNOPSIS[] =
    "usage: quellix-render [OPTIONS] INPUT OUTPUT\n"
    "       quellix-render [OPTIONS] INPUT... --out DIR\n"
    "       quellix-render --info FILE...\n";
const char DESCRIPTION[] =
    "\n"
    "Pictures of art files as the door shows them: .ans, .asc and .txt files as\n"
    "their whole canvas (as wide as their SAUCE record says), other files as the\n"
    "caller's 80 x 25 screen after the door sent them, .rip files as the\n"
    "640 x 350 RIPscrip screen. OUTPUT is a 16-colour PNG, or with --baud an\n"
    "animated GIF.\n"
    "\n"
    "  --screen       draw the caller's 80 x 25 screen for .ans, .asc and .txt too\n"
    "  --rip          read INPUT as RIPscrip whatever its name\n"
    "  --baud N       an animated GIF of the screen as the bytes arrive at N bits a\n"
    "                 second (50-1000000)\n"
    "  --icons DIR    RIPscrip icons are read from DIR and the scene's icon writes go\n"
    "                 there (else read from the ICONS folder beside the scene, and\n"
    "                 the writes thrown away)\n"
    "  --out DIR      draw every INPUT into DIR as NAME.png, keeping its folder\n"
    "                 below the folder all inputs share (two inputs of one folder\n"
    "                 and one name keep their extensions: x.ans.png, x.asc.png);\n"
    "                 a file that cannot be drawn, or whose picture's name an\n"
    "                 earlier input has, is not drawn and makes the exit status 1\n"
    "  --info         print the SAUCE record of each FILE\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n";

int usage() {
  std::fprintf(stderr, "%sTry 'quellix-render --help' for more.\n", SYNOPSIS);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  enum { RIP = 256, SCREEN, INFO, BAUD, ICONS, OUT };
  static const option LONG_OPTIONS[] = {
      {"rip", no_argument, nullptr, RIP},         {"screen", no_argument, nullptr, SCREEN},
      {"info", no_argument, nullptr, INFO},       {"baud", required_argument, nullptr, BAUD},
      {"icons", required_argument, nullptr, ICONS}, {"out", required_argument, nullptr, OUT},
      {"help", no_argument, nullptr, 'h'},        {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  for (int c; (c = getopt_long(argc, argv, "hV", LONG_OPTIONS, nullptr)) != -1;) {
    switch (c) {
      case RIP:
        options.rip = true;
        break;
      case SCREEN:
        options.screen = true;
        break;
      case INFO:
        options.info = true;
        break;
      case BAUD: {
        char* end = nullptr;
        errno = 0;
        options.baud = std::strtol(optarg, &end, 10);
        if (*optarg == '\0' || *end || errno || options.baud < 50 || options.baud > 1000000) {
          std::fprintf(stderr, "quellix-render: --baud takes 50 to 1000000, not '%s'\n", optarg);
          return 2;
        }
        break;
      }
      case ICONS:
        options.icons = optarg;
        break;
      case OUT:
        options.out_dir = optarg;
        break;
      case 'h':
        std::printf("%s%s", SYNOPSIS, DESCRIPTION);
        return 0;
      case 'V':
        std::printf("quellix-render %s\n", host::quellix_version());
        return 0;
      default:
        return usage();
    }
  }
  const std::vector<std::string> positional(argv + optind, argv + argc);
  if (options.info) return positional.empty() ? usage() : print_info(positional);
  if (!options.out_dir.empty()) {
    if (positional.empty()) return usage();
    options.inputs = positional;
    return render_batch(options);
  }
  if (positional.size() != 2) return usage();
  return render_file(options, positional[0], positional[1]);
}
