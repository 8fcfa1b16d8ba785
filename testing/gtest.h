// The test kit with GoogleTest (GTest::gtest alone): the kit's failures
// become the test's, checks that show the screen when they fail, and a
// fixture that starts doors and keeps their recordings when a test fails.
//
//   class HelloDoor : public doortest::DoorTest {};
//   TEST_F(HelloDoor, GreetsTheCaller) {
//     doortest::Door& door = start(doortest::program(HELLO_DOOR));
//     ASSERT_TRUE(door.wait_for_text("Hello, Jane!"));
//     EXPECT_TRUE(doortest::RowIs(door.screen(), 1, "Hello, Jane! Welcome to Quellix Test BBS."));
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testing/doortest.h"

namespace doortest {

// The kit's failures as the running test's; done for every program that
// includes this header.
inline void report_to_googletest() {
  set_failure_reporter([](const std::string& message) { ADD_FAILURE() << message; });
}
namespace gtest_detail {
inline const bool reporting = (report_to_googletest(), true);
}  // namespace gtest_detail

// The screen shows `text` somewhere.
inline ::testing::AssertionResult ShowsText(const Screen& screen, std::string_view text) {
  if (screen.contains(text)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" is not on the " << screen.framed();
}

// Row `row` reads `text` (trailing blanks not counted).
inline ::testing::AssertionResult RowIs(const Screen& screen, int row, std::string_view text) {
  const std::string got = screen.row_text(row);
  if (got == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " is \"" << got << "\", not \"" << text << "\", on the "
                                       << screen.framed();
}

// The cell holds `text` (one character, UTF-8) in `attribute` (the PC's,
// background * 16 + foreground, 0x80 blink); -1: any colours.
inline ::testing::AssertionResult CellIs(const Screen& screen, int row, int column, std::string_view text,
                                         int attribute = -1) {
  const Cell cell = screen.cell(row, column);
  if (cell.text == text && (attribute < 0 || cell.attribute == attribute)) return ::testing::AssertionSuccess();
  char colours[8];
  std::snprintf(colours, sizeof colours, "%02X", cell.attribute);
  return ::testing::AssertionFailure() << "the cell at row " << row << ", column " << column << " is \"" << cell.text
                                       << "\" in " << colours << " on the " << screen.framed();
}

inline ::testing::AssertionResult CursorAt(const Screen& screen, int row, int column) {
  if (screen.cursor_row() == row && screen.cursor_column() == column) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the cursor is not at row " << row << ", column " << column << " on the "
                                       << screen.framed();
}

inline ::testing::AssertionResult ExitedWith(const Exit& exit, int status) {
  if (exit.exited_with(status)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the door " << exit.text() << ", not with status " << status;
}

// Starts doors for a test; a failed test keeps each door's recording.
class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    set_recording_name(std::string(info->test_suite_name()) + "." + info->name());
  }
  void TearDown() override {
    if (HasFailure()) {
      for (auto& door : doors_) {
        if (door->reported()) continue;  // its failure named its recording
        const std::string path = door->save_recording();
        if (!path.empty()) std::fprintf(stderr, "doortest: the session's recording: %s\n", path.c_str());
      }
    }
    doors_.clear();
  }
  // A door started with `options`; ASSERT_TRUE(door.started()) when the
  // test cannot go on without it (a failure to start is reported).
  Door& start(DoorOptions options) {
    doors_.push_back(std::make_unique<Door>(std::move(options)));
    return *doors_.back();
  }

 private:
  std::vector<std::unique_ptr<Door>> doors_;
};

}  // namespace doortest
