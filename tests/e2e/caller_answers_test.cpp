// A caller's answers that are not what they claim: a cursor report with a
// column of ten digits (which would not fit an int) is typed keys, and a
// telnet character-set request longer than the door keeps is answered
// REJECTED rather than left without an answer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Door;
using testing_support::receive_until;

// The probe's answer with column 4294967298 (2 once cut to 32 bits): no
// report, so its first byte, Escape, is the key that ends Quellix.
TEST(CallerAnswers, ACursorReportWithTooManyDigitsIsTypedKeys) {
  Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw,charset=auto"}});
  const int caller = door.connect();
  ASSERT_GE(caller, 0) << door.errors;
  ASSERT_NE(receive_until(caller, testing_support::ends_with("\x1b[6n")), "");
  const std::string answer = "\x1b[1;4294967298R";
  ASSERT_EQ(::write(caller, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  EXPECT_EQ(door.wait_exit(5s), 27) << "the answer was taken as a report";
  close(caller);
}

TEST(CallerAnswers, AnOverlongCharsetRequestIsRejected) {
  Door door("examples/remote/remote.cfg", {{"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,charset=utf8"}});
  const int caller = door.connect();
  ASSERT_GE(caller, 0) << door.errors;
  const std::string will = "\xff\xfb\x2a";  // WILL CHARSET
  ASSERT_EQ(::write(caller, will.data(), will.size()), 3);
  ASSERT_NE(receive_until(caller, [](const std::string& s) { return s.find("\xff\xfd\x2a") != std::string::npos; }),
            "");
  const std::string request = std::string("\xff\xfa\x2a\x01", 4) + ";UTF-8;" + std::string(300, 'x') + "\xff\xf0";
  ASSERT_EQ(::write(caller, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  const std::string rejected = std::string("\xff\xfa\x2a\x03\xff\xf0", 6);
  EXPECT_NE(receive_until(caller, [&](const std::string& s) { return s.find(rejected) != std::string::npos; }, 3s)
                .find(rejected),
            std::string::npos);
  close(caller);
  EXPECT_EQ(door.wait_exit(), 0);
}

}  // namespace
