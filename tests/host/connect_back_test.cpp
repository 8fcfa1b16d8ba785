// Lines that connect back to the board (WWIV's sock_unix, ENiGMA's
// {srvPort}): a Unix-domain socket or TCP, raw unless told otherwise, and
// tried again while the board is not listening yet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "host/lines/lines.h"

namespace {

using namespace std::chrono_literals;

std::string receive(int fd) {
  char buffer[256];
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return "";
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// A board's socket: bound at once, listening only after `delay`, as a board
// that starts the door before it is ready for the door's connection.
struct Board {
  int fd = -1;
  std::string wiring;
  std::thread listener;

  // On a Unix-domain socket at `path`, or on a loopback TCP port for "".
  explicit Board(const std::string& path) {
    if (!path.empty()) {
      fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
      EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      wiring = "unix:" + path;
      return;
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    wiring = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  void listen_after(std::chrono::milliseconds delay) {
    listener = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      ::listen(fd, 1);
    });
  }
  ~Board() {
    if (listener.joinable()) listener.join();
    if (fd >= 0) close(fd);
  }
};

class ConnectBack : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::TempDir() + "quellix_connect_" + std::to_string(getpid());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(ConnectBack, TheBoardMayListenAMomentAfterTheDoorStarts) {
  for (const std::string option : {"", ",telnet"}) {
    for (const bool unix_domain : {true, false}) {
      SCOPED_TRACE((unix_domain ? "unix" : "tcp") + option);
      Board board(unix_domain ? folder_ + "/door.sock" : "");
      board.listen_after(100ms);
      std::string error;
      auto line = host::open_line(board.wiring + option, error);
      ASSERT_TRUE(line) << error;
      const int peer = accept(board.fd, nullptr, nullptr);
      ASSERT_GE(peer, 0);
      EXPECT_TRUE(line->carrier());
      line->write(reinterpret_cast<const std::uint8_t*>("\xff"), 1);
      line->send_queued();
      // Raw by default; telnet doubles 0xFF after its opening.
      const std::string got = receive(peer);
      if (option.empty()) {
        EXPECT_EQ(got, "\xff");
      } else {
        EXPECT_EQ(got.substr(0, 2), "\xff\xfb");
        EXPECT_EQ(got.substr(got.size() - 2), "\xff\xff");
      }
      close(peer);
      if (unix_domain) std::filesystem::remove(folder_ + "/door.sock");
    }
  }
}

// Nobody listening, for longer than the first second: the wiring fails with
// its reason, after the second of tries.
TEST_F(ConnectBack, NobodyListeningFailsAfterTheFirstSecond) {
  Board refusing("");
  const struct {
    std::string wiring, reason;
  } cases[] = {
      {"unix:" + folder_ + "/none.sock", "cannot connect to " + folder_ + "/none.sock: No such file or directory"},
      {refusing.wiring, "cannot connect to " + refusing.wiring.substr(4) + ": Connection refused"},
      {"unix:", "expected unix:PATH, a path of at most 107 bytes"},
  };
  for (const auto& [wiring, reason] : cases) {
    SCOPED_TRACE(wiring);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(host::open_line(wiring, error));
    EXPECT_EQ(error, reason);
    if (wiring != "unix:") {
      EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
    }
  }
}

}  // namespace
