// A real serial device: the UART's settings go to termios, DTR and RTS out
// and CTS and DCD in through the modem-control ioctls.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/lines/lines.h"

namespace host {

namespace {

speed_t nearest_speed(std::uint32_t bps) {
  static constexpr struct {
    std::uint32_t bps;
    speed_t code;
  } speeds[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
                {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
                {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                {57600, B57600}, {115200, B115200}};
  speed_t best = B9600;
  std::uint32_t best_gap = ~0u;
  for (const auto& s : speeds) {
    const std::uint32_t gap = s.bps > bps ? s.bps - bps : bps - s.bps;
    if (gap < best_gap) {
      best_gap = gap;
      best = s.code;
    }
  }
  return best;
}

class SerialLine : public FdLine {
 public:
  // Carrier and CTS are pins: they change without the line being called.
  explicit SerialLine(int fd) : FdLine(fd, fd, true, false, true) { counts_losses = false; }

  // Without modem lines (a pty standing in for a device) the line counts
  // as always connected and always clear to send.
  bool carrier() override {
    int bits = 0;
    return connected_ && (ioctl(read_fd_, TIOCMGET, &bits) != 0 || (bits & TIOCM_CAR));
  }
  bool can_accept() override {
    int bits = 0;
    const bool cts = ioctl(read_fd_, TIOCMGET, &bits) != 0 || (bits & TIOCM_CTS);
    return cts && FdLine::can_accept();
  }
  void set_dtr(bool on) override { modem_bit(TIOCM_DTR, on); }
  // A tty's window, where somebody set one (stty rows N cols M).
  bool caller_size(int& rows, int& columns) const override { return terminal_window(read_fd_, rows, columns); }
  void set_rts(bool on) override { modem_bit(TIOCM_RTS, on); }
  void configure(const pc::LineSettings& s) override {
    termios t{};
    if (tcgetattr(read_fd_, &t) != 0) return;
    if (s.bits_per_second) {
      cfsetispeed(&t, nearest_speed(s.bits_per_second));
      cfsetospeed(&t, nearest_speed(s.bits_per_second));
    }
    static constexpr tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR)) | sizes[(s.data_bits - 5) & 3];
    if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (s.parity == 'E') t.c_cflag |= PARENB;
    if (s.parity == 'O') t.c_cflag |= PARENB | PARODD;
    if (s.parity == 'M') t.c_cflag |= PARENB | PARODD | CMSPAR;
    if (s.parity == 'S') t.c_cflag |= PARENB | CMSPAR;
    tcsetattr(read_fd_, TCSANOW, &t);
  }
  // The device stays open whatever the modem does; carrier comes from DCD.
  void poll() override {
    if (queued()) flush_for(0);
  }

 private:
  void modem_bit(int bit, bool on) { ioctl(read_fd_, on ? TIOCMBIS : TIOCMBIC, &bit); }
};

}  // namespace

std::unique_ptr<pc::Line> open_serial_device(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    error = path + " is not a serial device";
    close(fd);
    return nullptr;
  }
  cfmakeraw(&t);
  // The door watches DCD and CTS itself; the driver must neither block on
  // carrier nor hold data for CTS.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | HUPCL);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  return std::make_unique<SerialLine>(fd);
}

}  // namespace host
