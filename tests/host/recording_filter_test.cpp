// Session recordings as asciicast v2: the header (the caller's size when
// the line knows it), output events with their times and UTF-8 text, resize
// events, and the recording under a character-set filter.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/filters/charset_filter.h"
#include "host/filters/recording_filter.h"
#include "tests/support/fake_machine.h"
#include "tests/support/sized_line.h"

namespace {

using host::RecordingFilter;

std::uint64_t fake_ms = 0;
std::uint64_t fake_clock() { return fake_ms; }

using testing_support::SizedLine;

struct Recording : ::testing::Test {
  testing_support::FakeMachine machine;
  std::string path = testing::TempDir() + "recording_" + std::to_string(getpid()) + ".cast";
  SizedLine* line = nullptr;
  std::unique_ptr<pc::Line> top;  // what the door writes to
  RecordingFilter* recorder = nullptr;

  void make(host::Charset charset = host::Charset::Cp437) {
    auto sized = std::make_unique<SizedLine>();
    line = sized.get();
    std::string error;
    fake_ms = 5000;
    auto filter = RecordingFilter::open(std::move(sized), path, error, fake_clock);
    ASSERT_TRUE(filter) << error;
    recorder = filter.get();
    top = std::move(filter);
    if (charset != host::Charset::Cp437) {
      auto above = std::make_unique<host::CharsetFilter>(std::move(top), charset, fake_clock);
      recorder->take_charset_from(above.get());
      top = std::move(above);
    }
  }
  void door_writes(const std::string& s) {
    top->write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    top->poll();
  }
  void after_ms(std::uint64_t ms) {
    fake_ms += ms;
    top->poll();
  }
  // The file once the recording has ended; the header's timestamp as "T".
  std::string file() {
    top.reset();
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const std::size_t at = text.find("\"timestamp\": ");
    if (at != std::string::npos) text.replace(at + 13, text.find('}', at) - at - 13, "T");
    return text;
  }
  void TearDown() override { unlink(path.c_str()); }
};

TEST_F(Recording, Cp437OutputAsUtf8EventsWithTheirTimes) {
  make();
  door_writes("\x1b[2J");
  after_ms(10);
  door_writes("\xC9\xCD\"\\");  // one event with the bytes 10 ms before
  after_ms(490);
  door_writes("Bye\r\n");
  after_ms(600);  // the header waits a second for the size, then gives 80x24
  EXPECT_EQ(file(),
            "{\"version\": 2, \"width\": 80, \"height\": 24, \"timestamp\": T}\n"
            "[0.000000, \"o\", \"\\u001b[2J╔═\\\"\\\\\"]\n"
            "[0.500000, \"o\", \"Bye\\u000d\\u000a\"]\n");
}

TEST_F(Recording, CallersSizeInTheHeaderAndItsChangesAsResizeEvents) {
  make();
  door_writes("a");
  line->rows = 30;
  line->columns = 100;
  after_ms(100);
  door_writes("b");
  line->rows = 50;
  after_ms(100);
  EXPECT_EQ(file(),
            "{\"version\": 2, \"width\": 100, \"height\": 30, \"timestamp\": T}\n"
            "[0.000000, \"o\", \"a\"]\n"
            "[0.100000, \"o\", \"b\"]\n"
            "[0.200000, \"r\", \"100x50\"]\n");
}

TEST_F(Recording, UnderTheCharsetFilterTheUtf8IsKeptAsItIs) {
  make(host::Charset::Utf8);
  door_writes("\xCD\x82");
  EXPECT_EQ(line->received, "═é");
  EXPECT_NE(file().find("[0.000000, \"o\", \"═é\"]"), std::string::npos);
}

TEST_F(Recording, NothingWithoutACaller) {
  make();
  line->dcd = false;
  door_writes("lost");
  after_ms(2000);
  EXPECT_EQ(file(), "");
}

TEST(JsonString, EscapesControlsAndReplacesWhatIsNotUtf8) {
  EXPECT_EQ(host::json_string("a\"b\\c\x1b\x7f"), "\"a\\\"b\\\\c\\u001b\\u007f\"");
  EXPECT_EQ(host::json_string("═\xCD\xE2\x95"), "\"═\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(host::json_string("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

}  // namespace
