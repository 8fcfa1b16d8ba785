#include "host/process/signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "platform/machine.h"
#include "tests/support/fake_machine.h"
#include "tests/support/pty_harness.h"

namespace {

using testing_support::PtySession;

std::string signal_name(const ::testing::TestParamInfo<int>& param) { return sigabbrev_np(param.param); }

// The child puts its terminal in raw mode, as the console does, and crashes.
int crash_in_raw_mode(int signal_number, bool handlers) {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (handlers) host::install_signal_handlers();
  termios raw{};
  if (tcgetattr(STDIN_FILENO, &raw) != 0) return 2;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 2;
  raise(signal_number);
  return 3;  // not reached: the crash ends the program
}

class CrashSignal : public ::testing::TestWithParam<int> {};

TEST_P(CrashSignal, RestoresTerminalAndDiesOfTheSignal) {
  const int signal_number = GetParam();
  auto s = PtySession::run_function([=] { return crash_in_raw_mode(signal_number, true); });
  ASSERT_NE(s, nullptr);
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->exited) << "exit code " << status->code;
  EXPECT_EQ(status->signal, signal_number);
  EXPECT_TRUE(s->terminal_sane());
  EXPECT_NE(s->output().find("\x1b[0m\x1b[?25h"), std::string::npos);
  EXPECT_TRUE(s->cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal, ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
                         signal_name);

TEST(CrashSignalControl, WithoutHandlersTheTerminalStaysRaw) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own crash handler turns the death into an abort";
#endif
  auto s = PtySession::run_function([] { return crash_in_raw_mode(SIGSEGV, false); });
  ASSERT_NE(s, nullptr);
  const auto status = s->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGSEGV);
  EXPECT_FALSE(s->terminal_sane());
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, AsksTheMachineToEndWithStatusZero) {
  testing_support::FakeMachine machine;
  host::install_signal_handlers();
  ASSERT_EQ(raise(GetParam()), 0);
  EXPECT_EQ(pc::machine().signals.termination_requested, 1);
  EXPECT_EQ(testing_support::exit_status_of([] { platform_service(); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         signal_name);

TEST(BrokenPipe, IsAFailedWriteNotAnEnd) {
  host::install_signal_handlers();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

}  // namespace
