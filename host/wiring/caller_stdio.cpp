// Whether the caller's line is the process's own standard input or output.
// Boards hand a caller over in many shapes (a DOOR32.SYS handle, fd:N, an
// inetd-style socket on 0 and 1), so the test is the open file itself, never
// the descriptor number.
#include <sys/stat.h>

#include "host/lines/lines.h"
#include "host/wiring/wiring.h"

namespace host {

namespace {

bool same_file(const struct stat& line, int standard_fd) {
  struct stat standard {};
  return fstat(standard_fd, &standard) == 0 && standard.st_dev == line.st_dev && standard.st_ino == line.st_ino;
}

StdioShare share_of(const struct stat& line) { return {same_file(line, 0), same_file(line, 1)}; }

}  // namespace

StdioShare stdio_shared_with_fd(int fd) {
  struct stat line {};
  if (fd < 0 || fstat(fd, &line) != 0) return {};
  return share_of(line);
}

StdioShare stdio_shared_with_wiring(const std::string& wiring) {
  if (wiring_is_stdio(wiring)) return {true, true};
  struct stat line {};
  if (!wiring_file_status(wiring, line)) return {};
  return share_of(line);
}

}  // namespace host
