// The software interrupts' common case, inline at every int86(): the
// cursor calls the screen makes for every character, served from the BIOS
// data area where the vector leads to the BIOS's own video service, and
// the FOSSIL's status and send calls (fossil_call_steady). Included by pc.h
// after port_bus.h; not for door code, pc.h declares what is.
#pragma once

#include <cstdint>

namespace pc::bus {

// The model's memory, linear (pc::memory()).
extern std::uint8_t* const memory_base;
// The vector interrupt 0x10 holds while it leads to the BIOS's own service.
extern std::uint32_t bios_video_entry;

// A vector as (segment << 16) | offset: its four bytes read little-endian.
[[gnu::always_inline]] inline std::uint32_t vector_at(int intno) {
  const std::uint8_t* v = memory_base + (intno & 0xFF) * 4;
  return static_cast<std::uint32_t>(v[0] | (v[1] << 8) | (v[2] << 16)) | (std::uint32_t{v[3]} << 24);
}

// Interrupt 0x10's functions 2 and 3 on the BIOS data area: page BH's
// position; the shape.
[[gnu::always_inline]] inline void bios_set_cursor(REGS& r) {
  if (r.h.bh >= 8) return;
  std::uint8_t* position = memory_base + 0x450 + r.h.bh * 2;
  position[0] = r.h.dl;
  position[1] = r.h.dh;
}

[[gnu::always_inline]] inline void bios_get_cursor(REGS& r) {
  const std::uint8_t* bios_data = memory_base + 0x400;
  const std::uint8_t* position = bios_data + 0x50 + (r.h.bh < 8 ? r.h.bh : 0) * 2;
  r.h.dl = position[0];
  r.h.dh = position[1];
  r.h.ch = bios_data[0x61];
  r.h.cl = bios_data[0x60];
}

// int86x() once its entry point has passed: the service the vector leads
// to, then the way out.
int interrupt_after_entry(int intno, REGS* in, REGS* out, SREGS* segs);
// int86x() for int86(), the registers in and out by value: a caller's REGS
// then never has its address taken, and can stay in the processor's
// registers while int86() takes its inline path.
REGS interrupt_with(int intno, REGS regs);
REGS interrupt_with_after_entry(int intno, REGS regs);

}  // namespace pc::bus

[[gnu::always_inline]] inline int int86(int intno, REGS* in, REGS* out) {
  using namespace pc::bus;
  if (intno == 0x10 && (in->h.ah == 0x02 || in->h.ah == 0x03)) {
    // The entry point comes first: a handler it runs may point the vector elsewhere.
    enter();
    if (vector_at(0x10) != bios_video_entry) [[unlikely]] {
      *out = interrupt_with_after_entry(0x10, *in);
      return out->x.ax;
    }
    if (in != out) *out = *in;
    // The BIOS's cursor calls raise no interrupt: nothing waits on the way out.
    if (out->h.ah == 0x02) {
      bios_set_cursor(*out);
    } else {
      bios_get_cursor(*out);
    }
    return out->x.ax;
  }
  if (intno == 0x14 && (in->h.ah == 0x01 || in->h.ah == 0x03)) {
    std::uint16_t ax;
    if (fossil_call_steady(in->h.ah, in->h.al, in->x.dx, ax)) {
      if (in != out) *out = *in;
      out->x.ax = ax;
      return ax;
    }
  }
  *out = interrupt_with(intno, *in);
  return out->x.ax;
}
