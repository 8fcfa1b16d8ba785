// A board's drop-file folder for one test: a fresh lower-case folder on the
// host, reached by the readers through its upper-case DOS name, so every
// test also exercises the case-insensitive lookup.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "door_kit/doorkit.h"
#include "tests/support/fake_machine.h"

namespace drop_file_testing {

// The caller globals a drop-file reader writes.
struct CallerGlobals {
  std::string username, alias, city_state, phone_number;
  std::int16_t ansi_color = 1, security_level = 0, minutes_left = 60, node = 1;
  std::int16_t error_correcting = 0, serial_port = 0;
  std::int32_t baud_rate = 0;

  static CallerGlobals current() {
    CallerGlobals g;
    g.username = KZUSERNAME;
    g.alias = KZALIAS;
    g.city_state = KZCITYSTATE;
    g.phone_number = KZPHONENUMBER;
    g.ansi_color = KZANSICOLOR;
    g.security_level = KZSECURITYLEVEL;
    g.minutes_left = KZMINUTESLEFT;
    g.node = KZNODE;
    g.error_correcting = KZERRORCORRECTING;
    g.serial_port = KZSERIALPORT;
    g.baud_rate = KZBAUDRATE;
    return g;
  }
  friend bool operator==(const CallerGlobals&, const CallerGlobals&) = default;
  friend void PrintTo(const CallerGlobals& g, std::ostream* os) {
    *os << "{name '" << g.username << "', alias '" << g.alias << "', city '" << g.city_state
        << "', phone '" << g.phone_number << "', ansi " << g.ansi_color << ", security "
        << g.security_level << ", minutes " << g.minutes_left << ", node " << g.node
        << ", error correcting " << g.error_correcting << ", port " << g.serial_port << ", baud "
        << g.baud_rate << "}";
  }
};

// Lines joined with CR LF, as DOS boards write them.
inline std::string dos_lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    char name[32];
    std::snprintf(name, sizeof name, "quellix_drop_%08x", static_cast<unsigned>(random()));
    folder_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(folder_);
    reset();
  }
  void TearDown() override {
    // A reader that ends the program leaves GFILE open, as DOS closes it.
    if (GFILE) dos_fclose(GFILE);
    GFILE = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Globals back to program start, DOORFILEPATH as the configuration reader
  // leaves it: upper case, with a trailing backslash.
  void reset() {
    if (GFILE) dos_fclose(GFILE);
    machine_.streams.output.clear();
    machine_.reset();
    std::string dos_name = folder_.string();
    for (char& c : dos_name) {
      if (c == '/') c = '\\';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    dos_name += '\\';
    ASSERT_LE(dos_name.size(), 80u) << "temporary folder name too long for DOORFILEPATH";
    COPY_STRING_GLOBAL(DOORFILEPATH, dos_name.c_str());
  }

  void write_file(const std::string& name, const std::string& contents) {
    std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }

  // The full DOS name a reader reports for `file_name` in the folder.
  std::string dos_path(const std::string& file_name) const { return std::string(DOORFILEPATH) + file_name; }

  // Runs a reader; returns the exit status, or -1 when it returned.
  int run(void (*reader)()) { return testing_support::exit_status_of(reader); }

  const std::string& output() const { return machine_.streams.output; }

  testing_support::FakeMachine machine_;
  std::filesystem::path folder_;
};

}  // namespace drop_file_testing
