// Which multitasker the door shares the machine with, and how to give it
// the rest of a time slice while the door waits for input.
#include "console/console.h"
#include "platform/pc.h"

std::uint16_t MULTITASKER_TYPE = 0;

namespace {

bool detect_desqview() {
  REGS r{};
  r.x.ax = 0x2B01;
  r.x.cx = 0x4445;  // 'DE'
  r.x.dx = 0x5351;  // 'SQ'
  int86(0x21, &r, &r);
  return r.h.al != 0xFF;
}

bool detect_windows() {
  REGS r{};
  r.x.ax = 0x1600;
  int86(0x2F, &r, &r);
  return !(r.h.al == 0x00 || r.h.al == 0x80 || r.h.al == 0x01 || r.h.al == 0x02);
}

void dos_version(int& major, int& minor) {
  REGS r{};
  r.h.ah = 0x30;
  int86(0x21, &r, &r);
  major = r.h.al;
  minor = r.h.ah;
}

bool detect_os2_20() {
  int major, minor;
  dos_version(major, minor);
  return major >= 20 && minor < 10;
}

bool detect_os2_21() {
  int major, minor;
  dos_version(major, minor);
  return major >= 20 && minor >= 10;
}

// Without a multitasker the door still must not spin: the PC model waits
// for host input or a short bound, so the input loop's clock checks run on
// time.
void release_none() { platform_idle(); }

void release_desqview() {
  REGS r{};
  r.x.ax = 0x101A;
  int86(0x15, &r, &r);
  r.x.ax = 0x1000;
  int86(0x15, &r, &r);
  r.x.ax = 0x1025;
  int86(0x15, &r, &r);
}

void release_multiplex() {
  REGS r{};
  r.x.ax = 0x1680;
  int86(0x2F, &r, &r);
}

// The halt-and-signature idle call of an OS/2 DOS session (HLT, 0x35 0xCA
// with AX = 1, DX = 0) is served by the model as a release call.
void release_os2() {
  REGS r{};
  r.x.ax = 0x0001;
  r.x.dx = 0x0000;
  enable();
  int86(0xF4, &r, &r);
}

using detector = bool (*)();
using release = void (*)();

constexpr detector DETECTORS[5] = {nullptr, detect_desqview, detect_windows, detect_os2_20, detect_os2_21};
constexpr release SLICES[5] = {release_none, release_desqview, release_multiplex, release_multiplex, release_os2};

}  // namespace

std::uint16_t DETECT_MULTITASKER() {
  for (std::uint16_t type = 1; type <= 4; ++type) {
    if (DETECTORS[type]()) {
      MULTITASKER_TYPE = type;
      return type;
    }
  }
  return 0;
}

void TIMESLICE() { SLICES[MULTITASKER_TYPE < 5 ? MULTITASKER_TYPE : 0](); }
