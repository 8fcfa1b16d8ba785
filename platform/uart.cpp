#include "platform/uart.h"

#include <memory>
#include <utility>

#include "platform/internal.h"
#include "platform/machine.h"

namespace pc {

namespace {

constexpr std::uint8_t LCR_DLAB = 0x80;
constexpr std::uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT2 = 0x08;
constexpr std::uint8_t MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_DCD = 0x80;
constexpr std::size_t ARRIVAL_CHUNK = 4096;

std::unique_ptr<Uart> com_ports[4];
// COM1/COM3 and COM2/COM4 share lines by default: a line stays asserted
// while any port drives it.
std::uint8_t irq_drivers[16];

void drive_irq(int line, int index, bool asserted) {
  if (line < 0 || line > 15) return;
  const std::uint8_t before = irq_drivers[line];
  if (asserted) {
    irq_drivers[line] |= static_cast<std::uint8_t>(1u << index);
  } else {
    irq_drivers[line] &= static_cast<std::uint8_t>(~(1u << index));
  }
  if ((before != 0) != (irq_drivers[line] != 0)) set_irq_line(line, irq_drivers[line] != 0);
}

}  // namespace

int standard_com_irq(int number) { return (number == 2 || number == 4) ? 3 : 4; }

Uart::Uart(int index, std::uint16_t base, int irq_line, Line* line)
    : index_(index), base_(base), irq_line_(irq_line), line_(line) {
  for (int l = 0; l < 16; ++l) irq_drivers[l] &= static_cast<std::uint8_t>(~(1u << index));
  msr_lines_ = modem_status_lines();
}

Uart::~Uart() {
  withdraw();
  drive_irq(irq_line_, index_, false);
}

QuietLine quiet_lines[4];

void Uart::show_quiet(bool quiet) { quiet_lines[index_] = quiet ? QuietLine{line_, losses_seen_} : QuietLine{}; }

// A register is published only while the slow read of it has no side effect
// and would return the same value, and the holding register's room only while
// the slow write would leave every register as it found it.
void Uart::publish() {
  show_quiet(quiet_now());
  bus::Slot* reg = &bus::slots[base_];
  if (reg[0].device != this) return;  // the bus was reset under a port that lives on
  reg[4].read_token = 0;
  reg[4].value = mcr_;
  reg[4].noop_write = mcr_;  // MCR keeps five bits: any other write may change it
  reg[5].read_token = holding_full_ ? 1 : 0;
  reg[5].value = static_cast<std::uint8_t>((fifo_count_ > 0 ? 0x01 : 0x00) | 0x60);
  if (line_ && lines_up_kept_ && msr_lines_ == (MSR_CTS | MSR_DSR | MSR_DCD) && msr_delta_ == 0) {
    reg[6].read_valid = &line_->losses;
    reg[6].read_token = losses_seen_;
    reg[6].value = msr_lines_;
  } else {
    reg[6].read_valid = &bus::never;
    reg[6].read_token = 1;
  }
  if (line_ && !(lcr_ & LCR_DLAB) && !holding_full_ && thre_interrupt_) {
    reg[0].lent_next = &line_->lent_next;
    reg[0].lent_end = &line_->lent_end;
  } else {
    reg[0].lent_next = &bus::no_room;
    reg[0].lent_end = &bus::no_room;
  }
}

void Uart::withdraw() {
  show_quiet(false);
  bus::Slot* reg = &bus::slots[base_];
  if (reg[0].device != this) return;
  for (int r = 0; r < 8; ++r) {
    reg[r].read_valid = &bus::never;
    reg[r].read_token = 1;
    reg[r].noop_write = -1;
    reg[r].lent_next = &bus::no_room;
    reg[r].lent_end = &bus::no_room;
  }
}

std::uint8_t Uart::ask_modem_lines() {
  if (!line_) return MSR_CTS;  // a modem without a call still lets the PC talk to it
  losses_seen_ = line_->losses;
  std::uint8_t lines = 0;
  if (line_->can_accept()) lines |= MSR_CTS;
  if (line_->carrier()) lines |= MSR_DCD | MSR_DSR;
  lines_up_kept_ = line_->counts_losses && lines == (MSR_CTS | MSR_DCD | MSR_DSR);
  if (!lines_up_kept_) show_quiet(false);  // asked outside a register access too
  return lines;
}

void Uart::read_from_line() {
  // Most looks find nothing: read into the stack, not into a cleared buffer.
  std::uint8_t chunk[ARRIVAL_CHUNK];
  const std::size_t n = line_->read(chunk, ARRIVAL_CHUNK);
  if (n == 0) return;
  arrived_.assign(chunk, chunk + n);
  arrived_pos_ = 0;
}

void Uart::refill() {
  while (fifo_count_ < fifo_capacity() && arrived_pos_ < arrived_.size()) {
    fifo_[(fifo_head_ + fifo_count_) % 16] = arrived_[arrived_pos_++];
    ++fifo_count_;
  }
}

void Uart::hand_over_holding() {
  if (!line_) {
    holding_full_ = false;
    return;
  }
  if (line_->write(&holding_, 1) == 1) {
    holding_full_ = false;
    thre_interrupt_ = true;
  }
}

void Uart::poll() {
  if (line_) line_->poll();
  flush_transmitter();
  fetch_from_line();
  refill();
  sample_modem_lines();
  settle();
}

void Uart::latch_modem_deltas(std::uint8_t lines) {
  if ((lines ^ msr_lines_) & MSR_CTS) msr_delta_ |= 0x01;
  if ((lines ^ msr_lines_) & MSR_DSR) msr_delta_ |= 0x02;
  if ((lines ^ msr_lines_) & MSR_DCD) msr_delta_ |= 0x08;
  msr_lines_ = lines;
}

std::uint8_t Uart::sample_modem_lines() {
  const std::uint8_t lines = modem_status_lines();
  if (lines != msr_lines_) latch_modem_deltas(lines);
  return lines;
}

std::uint8_t Uart::interrupt_identification() const {
  const std::uint8_t fifo_bits = fifo_enabled_ ? 0xC0 : 0x00;
  if ((ier_ & 0x01) && fifo_count_ > 0) {
    // Below the trigger level the 16550 reports a character timeout, which
    // also reads 4 in bits 0-2.
    const bool timeout = fifo_enabled_ && fifo_count_ < trigger_;
    return fifo_bits | (timeout ? 0x0C : 0x04);
  }
  if ((ier_ & 0x02) && thre_interrupt_) return fifo_bits | 0x02;
  if ((ier_ & 0x08) && msr_delta_) return fifo_bits | 0x00;
  return fifo_bits | 0x01;
}

void Uart::change_irq(bool asserted) {
  irq_asserted_ = asserted;
  drive_irq(irq_line_, index_, asserted);
}

void Uart::apply_settings() {
  const LineSettings s = settings_from_registers(static_cast<std::uint16_t>(divisor_high_ << 8 | divisor_low_), lcr_);
  if (settings_applied_ && s == applied_) return;
  settings_applied_ = true;
  applied_ = s;
  if (line_) line_->configure(s);
}

void Uart::pop_received() {
  if (fifo_count_ == 0) return;
  last_received_ = fifo_[fifo_head_];
  fifo_head_ = (fifo_head_ + 1) % 16;
  --fifo_count_;
  refill();
}

inline std::uint8_t Uart::read_register(int reg) {
  std::uint8_t value = 0xFF;
  switch (reg) {
    case 0:
      if (lcr_ & LCR_DLAB) {
        value = divisor_low_;
        break;
      }
      pop_received();
      value = last_received_;  // an empty receiver repeats its last byte
      break;
    case 1:
      value = (lcr_ & LCR_DLAB) ? divisor_high_ : ier_;
      break;
    case 2:
      value = interrupt_identification();
      if ((value & 0x0F) == 0x02) thre_interrupt_ = false;  // reading it acknowledges
      break;
    case 3:
      value = lcr_;
      break;
    case 4:
      value = mcr_;
      break;
    case 5:
      flush_transmitter();
      value = (fifo_count_ > 0 ? 0x01 : 0x00) | (holding_full_ ? 0x00 : 0x60);
      note_status_read(0, value);
      break;
    case 6: {
      const std::uint8_t lines = modem_status_lines();
      if (lines != msr_lines_) latch_modem_deltas(lines);
      value = lines | msr_delta_;
      msr_delta_ = 0;
      // A read that takes delta bits changes what the next one reads.
      note_status_read(1, (value & 0x0F) ? 0xFF : value);
      break;
    }
    case 7:
      value = scratch_;
      break;
  }
  settle();
  return value;
}

std::uint8_t Uart::in(std::uint16_t port) { return read_register(port - base_); }

void Uart::note_status_read(int which, std::uint8_t value) {
  if (value != 0xFF && value == last_status_read_[which]) ++bus::unchanged_reads;
  last_status_read_[which] = value;
}

inline void Uart::write_register(int reg, std::uint8_t value) {
  switch (reg) {
    case 0:
      if (lcr_ & LCR_DLAB) {
        divisor_low_ = value;
      } else {
        // A byte written over a full holding register replaces it, as on the chip.
        holding_ = value;
        holding_full_ = true;
        thre_interrupt_ = false;
        flush_transmitter();
      }
      break;
    case 1:
      if (lcr_ & LCR_DLAB) {
        divisor_high_ = value;
      } else {
        if ((value & 0x02) && !(ier_ & 0x02) && !holding_full_) thre_interrupt_ = true;
        ier_ = value & 0x0F;
      }
      break;
    case 2:
      fifo_enabled_ = value & 0x01;
      if (fifo_enabled_) {
        static constexpr std::size_t levels[4] = {1, 4, 8, 14};
        trigger_ = levels[value >> 6];
        if (value & 0x02) fifo_count_ = 0;  // receiver FIFO reset
      }
      refill();
      break;
    case 3:
      lcr_ = value;
      if (!(lcr_ & LCR_DLAB)) apply_settings();
      break;
    case 4:
      if ((value & 0x1F) != mcr_) set_modem_control(value);
      break;
    case 7:
      scratch_ = value;
      break;
  }
  settle();
}

void Uart::out(std::uint16_t port, std::uint8_t value) { write_register(port - base_, value); }

template <int REG>
std::uint8_t Uart::read_at(PortDevice* uart, std::uint16_t) {
  return static_cast<Uart*>(uart)->read_register(REG);
}

template <int REG>
void Uart::write_at(PortDevice* uart, std::uint16_t, std::uint8_t value) {
  static_cast<Uart*>(uart)->write_register(REG, value);
}

template <int... REGS>
void Uart::claim_registers(std::integer_sequence<int, REGS...>) {
  (claim_port(static_cast<std::uint16_t>(base_ + REGS), this, &Uart::read_at<REGS>, &Uart::write_at<REGS>), ...);
  publish();
}

void Uart::set_modem_control(std::uint8_t value) {
  const std::uint8_t before = mcr_;
  mcr_ = value & 0x1F;
  if (mcr_ == before) return;  // drivers rewrite MCR for every byte they send
  if (!line_ && (mcr_ & ~before & MCR_DTR) && machine().wiring.plug_in_line) {
    line_ = machine().wiring.plug_in_line(index_ + 1);
    // The speed and format were set before there was a line to take them.
    if (line_ && settings_applied_) line_->configure(applied_);
  }
  if (line_ && ((before ^ mcr_) & MCR_RTS)) line_->set_rts(mcr_ & MCR_RTS);
  if (line_ && ((before ^ mcr_) & MCR_DTR)) line_->set_dtr(mcr_ & MCR_DTR);
  settle();
}

bool Uart::receive_byte(std::uint8_t& byte, bool look_at_line) {
  if (fifo_count_ == 0) {
    if (look_at_line) fetch_from_line();
    refill();
  }
  if (fifo_count_ == 0) return false;
  pop_received();
  settle();
  byte = last_received_;
  return true;
}

bool Uart::data_waiting() {
  if (fifo_count_ == 0) {
    fetch_from_line();
    refill();
    if (fifo_count_ > 0) publish();
  }
  return fifo_count_ > 0;
}

bool Uart::transmit_byte(std::uint8_t byte) {
  flush_transmitter();
  if (holding_full_) return false;
  holding_ = byte;
  holding_full_ = true;
  flush_transmitter();
  if (holding_full_) publish();
  return true;
}

void Uart::set_settings(std::uint16_t divisor, std::uint8_t lcr) {
  divisor_low_ = static_cast<std::uint8_t>(divisor & 0xFF);
  divisor_high_ = static_cast<std::uint8_t>(divisor >> 8);
  lcr_ = lcr & 0x7F;
  apply_settings();
  publish();
}

void Uart::purge_input() {
  fifo_count_ = 0;
  arrived_.clear();
  arrived_pos_ = 0;
  settle();
}

void attach_com_port(int number, Line* line, int irq_line) {
  if (number < 1 || number > 4) return;
  const int index = number - 1;
  if (irq_line < 0 || irq_line > 15) irq_line = standard_com_irq(number);
  com_ports[index].reset();
  com_ports[index] = std::make_unique<Uart>(index, COM_BASES[index], irq_line, line);
  com_ports[index]->claim_registers(std::make_integer_sequence<int, 8>{});
  add_poller([index] {
    if (com_ports[index]) com_ports[index]->poll();
  });
}

void send_queued_line_output() {
  for (const auto& port : com_ports) {
    if (port && port->line()) port->line()->send_queued();
  }
}

void held_output_fds(std::vector<int>& fds) {
  fds.clear();
  for (const auto& port : com_ports) {
    if (!port || !port->line()) continue;
    const int fd = port->line()->output_wait_fd();
    if (fd >= 0) fds.push_back(fd);
  }
}

bool lines_wake_waits() {
  for (const auto& port : com_ports) {
    if (!port || !port->line()) continue;
    const Line& line = *port->line();
    if (line.wait_fd() < 0 || !line.counts_losses || line.holds_output() || !port->transmitter_idle()) return false;
  }
  return true;
}

Uart* com_port(int number) {
  if (number < 1 || number > 4) return nullptr;
  return com_ports[number - 1].get();
}

}  // namespace pc
