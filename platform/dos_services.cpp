// DOS (interrupt 0x21) and the multiplex interrupts (0x2F, 0x15) as far as
// the door asks them: time, the set-date probe, version, vectors, drive.
// The multitasker answers are machine settings; on Linux none is present.
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

void record(int intno, std::uint16_t ax) {
  test_settings().multitasker_calls.push_back((std::uint32_t(intno) << 16) | ax);
}

void dos_service(REGS& r, SREGS& s) {
  switch (r.h.ah) {
    case 0x0E:
      dos_setdisk(r.h.dl);
      r.h.al = 26;
      break;
    case 0x19:
      r.h.al = static_cast<std::uint8_t>(dos_getdisk());
      break;
    case 0x25:
      set_vector_raw(r.h.al, far_address{s.ds, r.x.dx});
      break;
    case 0x2B: {
      const TestSettings& m = machine().settings;
      if (r.x.cx == 0x4445 && r.x.dx == 0x5351 && m.desqview_version >= 0) {
        r.x.ax = static_cast<std::uint16_t>(m.desqview_version);
        break;
      }
      // Setting the date is refused here: the door only ever probes.
      bool valid = r.x.cx >= 1980 && r.x.cx <= 2099 && r.h.dh >= 1 && r.h.dh <= 12 &&
                   r.h.dl >= 1 && r.h.dl <= 31;
      r.h.al = valid ? 0x00 : 0xFF;
      break;
    }
    case 0x2C: {
      dostime_t t;
      dos_gettime(&t);
      r.h.ch = t.hour;
      r.h.cl = t.minute;
      r.h.dh = t.second;
      r.h.dl = t.hsecond;
      break;
    }
    case 0x30:
      r.h.al = static_cast<std::uint8_t>(machine().settings.dos_version_major);
      r.h.ah = static_cast<std::uint8_t>(machine().settings.dos_version_minor);
      r.x.bx = 0;
      r.x.cx = 0;
      break;
    case 0x35: {
      far_address a{peek(0, static_cast<std::uint16_t>(r.h.al * 4 + 2)),
                    peek(0, static_cast<std::uint16_t>(r.h.al * 4))};
      s.es = a.segment;
      r.x.bx = a.offset;
      break;
    }
    default:
      break;
  }
}

void multiplex_service(REGS& r, SREGS&) {
  if (r.x.ax == 0x1600) {
    r.h.al = machine().settings.windows_1600_answer;
  } else if (r.x.ax == 0x1680) {
    record(0x2F, r.x.ax);
    r.h.al = 0;
  }
}

void system_service(REGS& r, SREGS&) {
  if (r.x.ax == 0x101A || r.x.ax == 0x1000 || r.x.ax == 0x1025) record(0x15, r.x.ax);
}

// HLT followed by the OS/2 idle signature, modelled as a service so the
// release is recorded rather than halting the processor.
void os2_idle_service(REGS& r, SREGS&) { record(0xF4, r.x.ax); }

}  // namespace

void reset_dos_services() {
  set_vector_raw(0xF4, install_service(os2_idle_service));
  set_vector_raw(0x21, install_service(dos_service));
  set_vector_raw(0x2F, install_service(multiplex_service));
  set_vector_raw(0x15, install_service(system_service));
}

}  // namespace pc
