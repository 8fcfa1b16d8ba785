#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files/sauce.h"
#include "tests/support/sauce_file.h"


TEST(Sauce, RecordFieldsAndWhereTheContentEnds) {
  const std::string art = "\x1b[1;31mart\x1b[0m\r\n";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::size_t comment_lines;
  } cases[] = {
      {"no comments", testing_support::with_sauce(art, 160, 0x01 | 0x04 | 0x08), 0},
      {"two comment lines", testing_support::with_sauce(art, 160, 0x01 | 0x04 | 0x08, {"first line", "second"}), 2},
  };
  for (const Case& c : cases) {
    std::size_t content = 0;
    auto sauce = host::read_sauce(c.file, &content);
    ASSERT_TRUE(sauce) << c.what;
    EXPECT_EQ(content, art.size()) << c.what;
    EXPECT_EQ(sauce->title, "Harbour Lights");
    EXPECT_EQ(sauce->author, "Vexa");
    EXPECT_EQ(sauce->group, "Northern Pack");
    EXPECT_EQ(sauce->date, "19960412");
    EXPECT_EQ(sauce->file_size, art.size());
    EXPECT_EQ(sauce->width(), 160);
    EXPECT_EQ(sauce->height(), 42);
    EXPECT_TRUE(sauce->ice_colours());
    EXPECT_EQ(sauce->letter_spacing(), 2);
    EXPECT_EQ(sauce->aspect(), 1);
    EXPECT_EQ(sauce->font, "IBM VGA");
    ASSERT_EQ(sauce->comments.size(), c.comment_lines) << c.what;
    if (c.comment_lines) {
      EXPECT_EQ(sauce->comments[1], "second");
    }
  }
}

TEST(Sauce, FilesWithoutARecordAreLeftWhole) {
  std::vector<std::uint8_t> plain(300, 'x');
  std::size_t content = 0;
  EXPECT_FALSE(host::read_sauce(plain, &content));
  EXPECT_EQ(content, plain.size());
  std::vector<std::uint8_t> short_file = {'S', 'A', 'U', 'C', 'E', '0', '0'};
  EXPECT_FALSE(host::read_sauce(short_file, &content));
  EXPECT_EQ(content, short_file.size());

  // A record whose comment count points before the file's start keeps the
  // content up to the record.
  auto file = testing_support::with_sauce("ab", 80, 0);
  file[file.size() - 128 + 104] = 200;
  auto sauce = host::read_sauce(file, &content);
  ASSERT_TRUE(sauce);
  EXPECT_EQ(content, 2u);
  EXPECT_TRUE(sauce->comments.empty());
}
