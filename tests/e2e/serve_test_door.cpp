// A door for quellix-serve's tests. It tells its caller what it was started
// with (its process, folder, open descriptors, the variables the server sets
// and the drop file), says hello on its standard error, then waits for one
// byte from the caller and exits with its code (0 when the caller goes).
// With SERVE_TEST_DOOR=hang it ignores SIGTERM and SIGHUP and never reads.
// On a WebSocket handed over (DOORKIT_DOOR32_LINE=websocket:...) it sends
// the report as one binary frame and reads the first payload byte of the
// caller's next frame, which must start where the server left off.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool read_all(int fd, unsigned char* into, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = read(fd, into + at, size - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::string server_frame(const std::string& payload) {
  std::string f = "\x82";
  if (payload.size() < 126) {
    f += static_cast<char>(payload.size());
  } else {
    f += static_cast<char>(126);
    f += static_cast<char>(payload.size() >> 8);
    f += static_cast<char>(payload.size() & 0xff);
  }
  return f + payload;
}

// The first payload byte of a masked client frame; -1 when it is no frame.
int first_frame_byte(int fd) {
  unsigned char head[2], mask[4], first = 0;
  if (!read_all(fd, head, 2) || !(head[1] & 0x80) || (head[1] & 0x7f) == 0 || (head[1] & 0x7f) >= 126) return -1;
  if (!read_all(fd, mask, 4) || !read_all(fd, &first, 1)) return -1;
  return first ^ mask[0];
}

}  // namespace

int main() {
  const int line = 3;
  std::ostringstream report;
  report << "pid " << getpid() << "\nppid " << getppid() << "\n";
  char cwd[4096] = {};
  report << "cwd " << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  report << "fds";
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) report << " " << e->d_name;
    }
    closedir(d);
  }
  report << "\n";
  int type = 0;
  socklen_t length = sizeof type;
  const bool socket = getsockopt(line, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
  report << "line " << (socket ? "socket" : "not-a-socket") << " "
         << ((fcntl(line, F_GETFL) & O_NONBLOCK) ? "nonblocking" : "blocking") << "\n";
  for (const char* name : {"BBSDEV_DRP", "DOORKIT_DATA_FOLDER", "DOORKIT_DOOR32_LINE", "DOORKIT_SCREEN",
                           "DOORKIT_GRAPHICS", "DOORKIT_COM1", "SERVE_TEST_EXTRA"}) {
    if (const char* value = std::getenv(name)) report << "env " << name << "=" << value << "\n";
  }
  if (const char* drop = std::getenv("BBSDEV_DRP")) {
    std::ifstream in(drop, std::ios::binary);
    report << "drop-begin\n" << in.rdbuf() << "drop-end\n";
  }
  report << "ready\n";
  const char* kind = std::getenv("DOORKIT_DOOR32_LINE");
  const bool websocket = kind && std::string(kind).rfind("websocket:", 0) == 0;
  const std::string text = websocket ? server_frame(report.str()) : report.str();
  if (write(line, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 2;
  std::fprintf(stderr, "test door says hello\n");
  const char* mode = std::getenv("SERVE_TEST_DOOR");
  if (mode && std::string(mode) == "hang") {
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    for (;;) pause();
  }
  if (websocket) return first_frame_byte(line) & 0xff;
  unsigned char key = 0;
  return read(line, &key, 1) == 1 ? key : 0;
}
