// A pty for trying the door with a terminal program: the door is the master
// side; a program that opens the slave is the caller.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/lines/lines.h"
#include "platform/machine.h"

namespace host {

namespace {

class PtyLine : public FdLine {
 public:
  PtyLine(int master, std::string name) : FdLine(master, master, false, false, true), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // The terminal program on the slave sizes the pty to its window; no
  // signal tells the master side, so it is read whenever asked.
  bool caller_size(int& rows, int& columns) const override {
    return connected_ && terminal_window(read_fd_, rows, columns);
  }

 protected:
  // The master reports a hang-up until a program has the slave open.
  void answer() override {
    for (;;) {
      if (pc::termination_requested()) return;
      pc::serve_host_while_waiting();
      pollfd p{read_fd_, POLLIN, 0};
      ::poll(&p, 1, 0);
      if (!(p.revents & POLLHUP)) {
        connected_on(read_fd_);
        return;
      }
      ::poll(nullptr, 0, 50);
    }
  }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<pc::Line> open_pty(const std::string& label, std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    error = std::string("cannot create a pty: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return nullptr;
  }
  const char* name = ptsname(master);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Raw from the start, whatever program opens it; opening and closing the
  // slave once puts the master in the hung-up state we wait on.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave >= 0) {
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    close(slave);
  }
  return std::make_unique<PtyLine>(master, name ? name : "");
}

std::string pty_name(const pc::Line& line) {
  auto* pty = dynamic_cast<const PtyLine*>(&bottom_line(line));
  return pty ? pty->name() : "";
}

}  // namespace host
