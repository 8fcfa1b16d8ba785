// The interrupt vector table, native service routines in ROM, software
// interrupts, the interrupt flag, and the delivery of the lines the 8259s
// (pic.cpp) let through.
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

constexpr std::uint16_t kRomSegment = 0xF000;

// A native routine, or a program's routine installed with setvect().
struct Service {
  service_routine native = nullptr;
  interrupt_routine program = nullptr;
  void operator()(REGS& regs, SREGS& segs) const {
    if (native) {
      native(regs, segs);
    } else if (program) {
      program();
    }
  }
};

struct ServiceTable {
  std::map<std::uint32_t, Service> by_address;
  std::map<interrupt_routine, far_address> by_routine;
  std::uint16_t next_offset = 0x1000;
};
ServiceTable g_services;

// The routine each vector led to when it was last called. The vector itself
// stays the only authority: an entry counts only while the vector still holds
// the address it was found for, so a program that writes the table directly
// is obeyed at once.
// An entry not yet found holds an address no vector can hold: one compare
// tells both.
constexpr std::uint64_t kNotFound = std::uint64_t{1} << 32;
struct Dispatch {
  std::uint64_t address = kNotFound;
  Service service;
};
Dispatch g_dispatch[256];

void forget_dispatch() {
  for (Dispatch& d : g_dispatch) d = Dispatch{};
}

bool& g_interrupt_flag = bus::interrupt_flag;
int g_current_line = -1;

inline std::uint32_t key(far_address a) {
  return (std::uint32_t{a.segment} << 16) | a.offset;
}

void set_interrupt_flag(bool on) {
  g_interrupt_flag = on;
  if (on) {
    update_interrupt_due();
  } else {
    g_interrupt_due = false;  // drivers clear the flag around every byte they send
  }
}

// Default handler of a hardware line nobody has claimed: acknowledge it.
void default_irq_handler(REGS&, SREGS&) {
  if (g_current_line >= 8) outportb(0xA0, 0x20);
  outportb(0x20, 0x20);
}

[[gnu::noinline]] const Service& look_up(int intno, std::uint32_t address) {
  Dispatch& d = g_dispatch[intno];
  auto it = g_services.by_address.find(address);
  d.address = address;
  d.service = it != g_services.by_address.end() ? it->second : Service{};
  return d.service;
}

inline void call_vector(int intno, REGS& regs, SREGS& segs) {
  const std::uint32_t address = vector_word(intno);
  const Dispatch& d = g_dispatch[intno];
  if (d.address == address) [[likely]] {
    d.service(regs, segs);
  } else {
    look_up(intno, address)(regs, segs);
  }
}

// A fresh entry in the model's ROM, holding an IRET.
far_address allocate_rom_entry() {
  far_address a{kRomSegment, g_services.next_offset};
  g_services.next_offset = static_cast<std::uint16_t>(g_services.next_offset + 16);
  memory()[(std::uint32_t{a.segment} << 4) + a.offset] = 0xCF;
  return a;
}

far_address add_service(far_address where, Service service) {
  g_services.by_address[key(where)] = service;
  forget_dispatch();
  return where;
}

}  // namespace

service_routine service_at(far_address address) {
  auto it = g_services.by_address.find(key(address));
  return it == g_services.by_address.end() ? nullptr : it->second.native;
}

void set_vector_raw(int intno, far_address a) {
  poke(0, static_cast<std::uint16_t>(intno * 4), a.offset);
  poke(0, static_cast<std::uint16_t>(intno * 4 + 2), a.segment);
}

far_address install_service(service_routine routine) {
  return add_service(allocate_rom_entry(), Service{routine, nullptr});
}

far_address install_service_at(far_address where, service_routine routine,
                               const std::vector<std::uint8_t>& code_bytes) {
  std::uint8_t* p = memory() + (std::uint32_t{where.segment} << 4) + where.offset;
  for (std::size_t i = 0; i < code_bytes.size(); ++i) p[i] = code_bytes[i];
  return add_service(where, Service{routine, nullptr});
}

int irq_vector(int line) { return line < 8 ? 0x08 + line : 0x70 + line - 8; }
bool interrupts_enabled() { return g_interrupt_flag; }

void deliver_interrupts() {
  if (!bus::lines_asking) return;
  // Lines are level-sensitive here: a device keeps its line up until it is
  // served, so nothing is lost while the line is masked or in service.
  // The bound keeps a line that nobody serves (a default handler only
  // acknowledges it) from holding the door in here.
  for (int rounds = 0; g_interrupt_flag && rounds < 16; ++rounds) {
    const int line = acknowledge_interrupt();
    if (line < 0) break;
    REGS regs{};
    SREGS segs{};
    int saved_line = g_current_line;
    g_current_line = line;
    set_interrupt_flag(false);  // the processor clears IF on entry
    call_vector(irq_vector(line), regs, segs);
    set_interrupt_flag(true);   // and IRET restores it
    g_current_line = saved_line;
  }
}

void reset_interrupts() {
  g_services = ServiceTable{};
  forget_dispatch();
  g_current_line = -1;
  reset_pics();
  set_interrupt_flag(true);
  far_address unclaimed = install_service(default_irq_handler);
  for (int line = 0; line < 16; ++line) set_vector_raw(irq_vector(line), unclaimed);
}

}  // namespace pc

using namespace pc;

int pc::bus::interrupt_after_entry(int intno, REGS* in, REGS* out, SREGS* segs) {
  SREGS local_segs{};
  SREGS& s = segs ? *segs : local_segs;
  if (in == out) {
    // The service works on the caller's own block: nothing to copy back.
    call_vector(intno & 0xFF, *out, s);
  } else {
    REGS regs = *in;
    call_vector(intno & 0xFF, regs, s);
    *out = regs;
  }
  leave_service();
  return out->x.ax;
}

int int86x(int intno, REGS* in, REGS* out, SREGS* segs) {
  platform_service();
  return bus::interrupt_after_entry(intno, in, out, segs);
}

[[gnu::noinline]] REGS pc::bus::interrupt_with_after_entry(int intno, REGS regs) {
  interrupt_after_entry(intno, &regs, &regs, nullptr);
  return regs;
}

[[gnu::noinline]] REGS pc::bus::interrupt_with(int intno, REGS regs) {
  platform_service();
  interrupt_after_entry(intno, &regs, &regs, nullptr);
  return regs;
}

far_address getvect(int intno) {
  platform_service();
  return far_address{peek(0, static_cast<std::uint16_t>(intno * 4 + 2)),
                     peek(0, static_cast<std::uint16_t>(intno * 4))};
}

void setvect(int intno, far_address address) {
  set_vector_raw(intno & 0xFF, address);
  platform_service();
}

void setvect(int intno, interrupt_routine routine) {
  auto it = g_services.by_routine.find(routine);
  far_address a;
  if (it != g_services.by_routine.end()) {
    a = it->second;
  } else {
    a = add_service(allocate_rom_entry(), Service{nullptr, routine});
    g_services.by_routine[routine] = a;
  }
  setvect(intno, a);
}

namespace pc::bus {
bool interrupt_flag = true;
bool lines_asking = false;
bool interrupt_due = false;
void raise_interrupt_due() {
  interrupt_due = true;
  serve_next_entry();
}
}  // namespace pc::bus
