#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Per process, so that two builds' test runs never share a file.
std::string temp(const char* name) {
  return std::string(::testing::TempDir()) + "quellix-render-" + std::to_string(getpid()) + "-" + name;
}

int render(const std::string& args) {
  std::string command = std::string(QUELLIX_BINARY_DIR "/quellix-render ") + args + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(QuellixRender, ScreenOptionGivesThePictureOfTheTextScreen) {
  std::string input = temp("in.ans"), output = temp("out.png");
  std::ofstream(input, std::ios::binary) << "\x1b[2J\x1b[3;5H\x1b[1;33;44m\xdb\x1b[0m";
  ASSERT_EQ(render("--screen " + input + " " + output), 0);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, output.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 400u);
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &rgb[(y * 640 + x) * 3];
    return p[0] << 16 | p[1] << 8 | p[2];
  };
  // Row 3, column 5 (1-based): a yellow full block at pixels 32-39, 32-47.
  EXPECT_EQ(at(32, 32), 0xFFFF55);
  EXPECT_EQ(at(39, 47), 0xFFFF55);
  EXPECT_EQ(at(40, 32), 0x000000);
  EXPECT_EQ(at(31, 32), 0x000000);
  std::remove(input.c_str());
  std::remove(output.c_str());
}

TEST(QuellixRender, BadArgumentsAndMissingInputFail) {
  EXPECT_EQ(render(""), 2);
  EXPECT_EQ(render("/nonexistent/in.ans " + temp("x.png")), 1);
}
