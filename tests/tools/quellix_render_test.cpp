#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/rgb_picture.h"
#include "tests/support/sauce_file.h"

namespace fs = std::filesystem;

namespace {

// Per process, so that two builds' test runs never share a file.
std::string temp(const char* name) {
  return std::string(::testing::TempDir()) + "quellix-render-" + std::to_string(getpid()) + "-" + name;
}

// Runs the tool; with `errors`, its standard error goes there and its
// standard output beside it, to `errors`.out.
int render(const std::string& args, const std::string& errors = "") {
  const std::string redirect = errors.empty() ? " >/dev/null 2>&1" : " >" + errors + ".out 2>" + errors;
  int status = std::system((QUELLIX_BINARY_DIR "/quellix-render " + args + redirect).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

using Picture = testing_support::RgbPicture;
using testing_support::read_png;

// Frames laid over each other as a viewer shows them; `delay` gets the
// frames' delays added up, in centiseconds.
Picture last_gif_frame(const std::string& path, int* frames, long* delay) {
  Picture out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return out;
  if (DGifSlurp(gif) == GIF_OK) {
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
    *frames = gif->ImageCount;
    *delay = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      GraphicsControlBlock control;
      if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) *delay += control.DelayTime;
      const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
      for (int y = 0; y < image.ImageDesc.Height; ++y)
        for (int x = 0; x < image.ImageDesc.Width; ++x) {
          const GifColorType& c = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
          std::uint8_t* p = &out.rgb[(static_cast<std::size_t>(y + image.ImageDesc.Top) * out.width + x +
                                      image.ImageDesc.Left) * 3];
          p[0] = c.Red;
          p[1] = c.Green;
          p[2] = c.Blue;
        }
    }
  }
  DGifCloseFile(gif, &error);
  return out;
}

constexpr std::uint32_t BLACK = 0x000000, BLUE = 0x0000AA, LIGHT_BLUE = 0x5555FF, RED = 0xAA0000,
                        YELLOW = 0xFFFF55, GREEN = 0x00AA00;

}  // namespace

TEST(QuellixRender, ScreenOptionGivesThePictureOfTheTextScreen) {
  std::string input = temp("in.ans"), output = temp("out.png");
  std::ofstream(input, std::ios::binary) << "\x1b[2J\x1b[3;5H\x1b[1;33;44m\xdb\x1b[0m";
  ASSERT_EQ(render("--screen " + input + " " + output), 0);
  Picture png = read_png(output);
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 400);
  // Row 3, column 5 (1-based): a yellow full block at pixels 32-39, 32-47.
  EXPECT_EQ(png.at(32, 32), YELLOW);
  EXPECT_EQ(png.at(39, 47), YELLOW);
  EXPECT_EQ(png.at(40, 32), BLACK);
  EXPECT_EQ(png.at(31, 32), BLACK);
  std::remove(input.c_str());
  std::remove(output.c_str());
}

TEST(QuellixRender, ArtFileIsItsWholeCanvasWithItsTopRow) {
  std::string input = temp("tall.ans"), output = temp("tall.png");
  std::string art = "\x1b[1;33;44m\xdb\x1b[0mtop\r\n";
  for (int i = 1; i < 60; ++i) art += "line " + std::to_string(i) + "\r\n";
  std::ofstream(input, std::ios::binary) << art;
  ASSERT_EQ(render(input + " " + output), 0);
  Picture png = read_png(output);
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 60 * 16);
  EXPECT_EQ(png.count(0, 0, 7, 15, YELLOW), 8 * 16);
  EXPECT_GT(png.count(0, 59 * 16, 80, 60 * 16 - 1, 0xAAAAAA), 20) << "the last line is there too";
  std::remove(input.c_str());
  std::remove(output.c_str());
}

// Cell 0 blinks on blue; cell 151 is a red full block. The record says how
// wide the file is, whether the blink bit means a bright background, and how
// letters were spaced and pixels shaped.
TEST(QuellixRender, SauceRecordIsNotDrawnAndSaysHowToDraw) {
  const std::string art = "\x1b[5;44mX\x1b[150C\x1b[0;31m\xdb";
  auto without_eof = testing_support::with_sauce(art, 160, 0, {"no Ctrl-Z before this"});
  without_eof.erase(without_eof.begin() + static_cast<long>(art.size()));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int width, height;
    std::uint32_t blinking_background;
    int block_x;
  } cases[] = {
      {"160 wide", testing_support::with_sauce(art, 160, 0), 1280, 16, BLUE, 151 * 8},
      {"160 wide, comments", testing_support::with_sauce(art, 160, 0, {"made for the party", "2nd"}), 1280, 16, BLUE,
       151 * 8},
      {"comments, no Ctrl-Z", without_eof, 1280, 16, BLUE, 151 * 8},
      {"iCE colours", testing_support::with_sauce(art, 160, 0x01), 1280, 16, LIGHT_BLUE, 151 * 8},
      {"9-pixel letters, CRT aspect", testing_support::with_sauce(art, 160, 0x01 | 0x04 | 0x08), 1440, 21,
       LIGHT_BLUE, 151 * 9},
  };
  for (const Case& c : cases) {
    std::string input = temp("sauce.ans"), output = temp("sauce.png");
    write_bytes(input, c.file);
    ASSERT_EQ(render(input + " " + output), 0) << c.what;
    Picture png = read_png(output);
    ASSERT_EQ(png.width, c.width) << c.what;
    ASSERT_EQ(png.height, c.height) << c.what;
    EXPECT_EQ(png.at(0, 0), c.blinking_background) << c.what;
    const int cell_width = c.width / 160;
    EXPECT_EQ(png.count(c.block_x, 0, c.block_x + cell_width - 1, c.height - 1, RED), cell_width * c.height)
        << c.what << ": the line-drawing block fills its ninth column too";
    EXPECT_EQ(png.count(c.block_x + cell_width, 0, c.width - 1, c.height - 1, BLACK),
              (c.width - c.block_x - cell_width) * c.height)
        << c.what << ": nothing of the record is drawn";
    std::remove(input.c_str());
    std::remove(output.c_str());
  }
}

TEST(QuellixRender, InfoPrintsTheRecord) {
  std::string art = temp("info.ans"), plain = temp("plain.ans"), out = temp("info.txt");
  write_bytes(art, testing_support::with_sauce("x", 160, 0x01 | 0x04, {"greets to all"}));
  std::ofstream(plain) << "no record here";
  ASSERT_EQ(render("--info " + art + " " + plain, out), 0);
  std::string text = read_text(out + ".out");
  for (const char* expected : {"title:  Harbour Lights", "author: Vexa", "group:  Northern Pack", "date:   1996-04-12",
                               "size:   1 bytes", "width:  160 characters", "iCE colours, 9-pixel letters",
                               "| greets to all", ": no SAUCE record"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  for (const std::string& f : {art, plain, out, out + ".out"}) std::remove(f.c_str());
}

TEST(QuellixRender, PackRendersPastAnUnreadableFile) {
  const fs::path dir = temp("pack"), out = temp("pack-out");
  fs::create_directories(dir / "broken.ans");  // a folder where a file should be
  std::ofstream(dir / "one.ans") << "\x1b[31mone";
  std::ofstream(dir / "two.txt") << "two";
  const std::string errors = temp("pack-errors");
  EXPECT_EQ(render((dir / "one.ans").string() + " " + (dir / "broken.ans").string() + " " + (dir / "two.txt").string() +
                       " --out " + out.string(),
                   errors),
            1);
  EXPECT_TRUE(fs::exists(out / "one.png"));
  EXPECT_TRUE(fs::exists(out / "two.png"));
  EXPECT_FALSE(fs::exists(out / "broken.png"));
  const std::string text = read_text(errors);
  EXPECT_NE(text.find("cannot read " + (dir / "broken.ans").string()), std::string::npos) << text;
  EXPECT_NE(text.find("[3/3] " + (dir / "two.txt").string()), std::string::npos) << text;
  EXPECT_NE(text.find("2 of 3 files drawn"), std::string::npos) << text;
  fs::remove_all(dir);
  fs::remove_all(out);
  std::remove(errors.c_str());
  std::remove((errors + ".out").c_str());
}

// buttons.rip shows OK.ICN, EXIT.ICN and HELP.ICN as its buttons' faces.
TEST(QuellixRender, RipSceneFindsTheIconsBesideIt) {
  const fs::path scene = temp("scene"), elsewhere = temp("elsewhere");
  fs::create_directories(scene / "ICONS");
  fs::create_directories(elsewhere);
  fs::copy_file(QUELLIX_SOURCE_DIR "/examples/rip/buttons.rip", scene / "buttons.rip");
  for (const char* icon : {"OK.ICN", "EXIT.ICN", "HELP.ICN"})
    fs::copy_file(fs::path(QUELLIX_SOURCE_DIR "/examples/icons") / icon, elsewhere / icon);
  const std::string output = temp("buttons.png"), errors = temp("buttons-errors");

  // No icons beside it: one warning line for each, and blank buttons.
  ASSERT_EQ(render((scene / "buttons.rip").string() + " " + output, errors), 0);
  std::string text = read_text(errors);
  for (const char* icon : {"OK.ICN", "EXIT.ICN", "HELP.ICN"})
    EXPECT_NE(text.find("icon " + std::string(icon) + " is not in"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_EQ(read_png(output).count(60, 70, 83, 93, GREEN), 0);

  // Beside it, or named with --icons: the OK button's green face.
  for (const fs::path& icon : {elsewhere / "OK.ICN", elsewhere / "EXIT.ICN", elsewhere / "HELP.ICN"})
    fs::copy_file(icon, scene / "ICONS" / icon.filename());
  for (const std::string& args : {(scene / "buttons.rip").string(),
                                  "--icons " + elsewhere.string() + " " + (scene / "buttons.rip").string()}) {
    ASSERT_EQ(render(args + " " + output, errors), 0) << args;
    EXPECT_EQ(read_text(errors), "") << args;
    EXPECT_GT(read_png(output).count(60, 70, 83, 93, GREEN), 100) << args;
  }
  fs::remove_all(scene);
  fs::remove_all(elsewhere);
  for (const std::string& f : {output, errors, errors + ".out"}) std::remove(f.c_str());
}

// draw_icons.rip draws three icons and writes them with "1W".
TEST(QuellixRender, IconWritesOnlyWhereAsked) {
  const fs::path scene = temp("writes"), target = temp("writes-target");
  fs::create_directories(scene / "ICONS");
  fs::create_directories(target);
  fs::copy_file(QUELLIX_SOURCE_DIR "/examples/icons/draw_icons.rip", scene / "draw_icons.rip");
  const std::string output = temp("writes.png");
  ASSERT_EQ(render((scene / "draw_icons.rip").string() + " " + output), 0);
  EXPECT_TRUE(fs::is_empty(scene / "ICONS"));
  EXPECT_TRUE(fs::is_empty(target));

  ASSERT_EQ(render("--icons " + target.string() + " " + (scene / "draw_icons.rip").string() + " " + output), 0);
  for (const char* icon : {"OK.ICN", "EXIT.ICN", "HELP.ICN"}) EXPECT_TRUE(fs::exists(target / icon)) << icon;
  EXPECT_TRUE(fs::is_empty(scene / "ICONS"));
  fs::remove_all(scene);
  fs::remove_all(target);
  std::remove(output.c_str());
}

// At 2400 baud a byte takes 1/240 s: the animation lasts as long as the file
// takes on the line (and holds the end for 3 s), and ends on the screen the
// caller is left with.
TEST(QuellixRender, BaudGivesAnAnimationEndingOnTheScreen) {
  const std::string input = QUELLIX_SOURCE_DIR "/examples/art/bulletins.ans";
  const std::string gif = temp("anim.gif"), png = temp("anim.png");
  ASSERT_EQ(render("--baud 2400 " + input + " " + gif), 0);
  ASSERT_EQ(render("--screen " + input + " " + png), 0);
  int frames = 0;
  long delay = 0;
  Picture last = last_gif_frame(gif, &frames, &delay);
  Picture screen = read_png(png);
  ASSERT_EQ(last.width, 640);
  ASSERT_EQ(last.height, 400);
  EXPECT_GT(frames, 10);
  const long expected = static_cast<long>(fs::file_size(input)) * 1000 / 2400 + 300;
  EXPECT_NEAR(delay, expected, 20);
  EXPECT_EQ(last.rgb, screen.rgb);
  std::remove(gif.c_str());
  std::remove(png.c_str());
}

TEST(QuellixRender, BadArgumentsAndMissingInputFail) {
  EXPECT_EQ(render(""), 2);
  EXPECT_EQ(render("--baud 3 a b"), 2);
  EXPECT_EQ(render("--frobnicate a b"), 2);
  EXPECT_EQ(render("/nonexistent/in.ans " + temp("x.png")), 1);
}

// Inputs of one name in different folders, and of one stem in one folder,
// each get a picture of their own; the same file named twice is refused.
// Each input has as many rows as its number, so each picture shows whose it is.
TEST(QuellixRender, PackGivesEveryInputItsOwnPicture) {
  const fs::path dir = temp("same-names"), out = temp("same-names-out");
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const auto rows = [](int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += std::to_string(i) + "\r\n";
    return text;
  };
  std::ofstream(dir / "a" / "x.ans") << rows(1);
  std::ofstream(dir / "b" / "x.ans") << rows(2);
  std::ofstream(dir / "x.asc") << rows(3);
  std::ofstream(dir / "x.ans") << rows(4);
  const std::string errors = temp("same-names-errors");
  const fs::path again = dir / "b" / ".." / "a" / "x.ans";
  EXPECT_EQ(render((dir / "a" / "x.ans").string() + " " + (dir / "b" / "x.ans").string() + " " +
                       (dir / "x.asc").string() + " " + (dir / "x.ans").string() + " " + again.string() + " --out " +
                       out.string(),
                   errors),
            1);
  const struct {
    fs::path picture;
    int rows;
  } expected[] = {{out / "a" / "x.png", 1}, {out / "b" / "x.png", 2}, {out / "x.asc.png", 3}, {out / "x.ans.png", 4}};
  for (const auto& e : expected) EXPECT_EQ(read_png(e.picture.string()).height, e.rows * 16) << e.picture;
  EXPECT_FALSE(fs::exists(out / "x.png"));
  const std::string text = read_text(errors);
  EXPECT_NE(text.find(again.string() + ": not drawn, its picture's name is an earlier file's"), std::string::npos)
      << text;
  EXPECT_NE(text.find("4 of 5 files drawn"), std::string::npos) << text;
  fs::remove_all(dir);
  fs::remove_all(out);
  std::remove(errors.c_str());
  std::remove((errors + ".out").c_str());
}

TEST(QuellixRender, OptionsTakeTheirValueAfterAnEqualsSignAndHelpNamesEveryOption) {
  const std::string input = temp("opt.ans"), gif = temp("opt.gif"), help = temp("help");
  std::ofstream(input) << "\x1b[31mred";
  ASSERT_EQ(render("--baud=2400 --screen " + input + " " + gif), 0);
  int frames = 0;
  long delay = 0;
  EXPECT_EQ(last_gif_frame(gif, &frames, &delay).width, 640);
  EXPECT_EQ(render("--baud=20 " + input + " " + gif), 2);

  ASSERT_EQ(render("--help", help), 0);
  const std::string text = read_text(help + ".out");
  for (const char* option : {"--screen", "--rip", "--baud N", "--icons DIR", "--out DIR", "--info", "--help",
                             "--version"})
    EXPECT_NE(text.find(option), std::string::npos) << option << " in\n" << text;
  ASSERT_EQ(render("--version", help), 0);
  EXPECT_EQ(read_text(help + ".out"), "quellix-render 1.1.0\n");
  for (const std::string& f : {input, gif, help, help + ".out"}) std::remove(f.c_str());
}
