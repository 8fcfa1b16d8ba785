// A Unix-domain socket line that connects to a board listening in the
// node's folder (WWIV's sock_unix), raw unless told to speak telnet.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/lines/lines.h"

namespace host {

std::unique_ptr<pc::Line> open_unix_connect(const std::string& path, bool telnet, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "expected unix:PATH, a path of at most " + std::to_string(sizeof address.sun_path - 1) + " bytes";
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  std::string why;
  const int fd = connect_while_the_board_starts([&]() -> int {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      why = std::strerror(errno);
      return -1;
    }
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return s;
    why = std::strerror(errno);
    const int failure = errno;
    close(s);
    errno = failure;
    return -1;
  });
  if (fd < 0) {
    error = "cannot connect to " + path + ": " + why;
    return nullptr;
  }
  return std::make_unique<FdLine>(fd, fd, true, telnet, true);
}

}  // namespace host
