// The 8250/16550 UART of a COM port, attached to a Line. Registers as offsets
// from the base: +0 receiver buffer / transmitter holding (divisor low with
// DLAB), +1 interrupt enable (divisor high with DLAB), +2 interrupt
// identification (read) / FIFO control (write), +3 line control, +4 modem
// control, +5 line status, +6 modem status, +7 scratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/devices.h"
#include "platform/line.h"

namespace pc {

constexpr std::uint16_t COM_BASES[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// The interrupt line a COM port's card uses unless jumpered otherwise.
int standard_com_irq(int number);

class Uart final : public PortDevice {
 public:
  Uart(int index, std::uint16_t base, int irq_line, Line* line);
  ~Uart() override;

  std::uint8_t in(std::uint16_t port) override;
  void out(std::uint16_t port, std::uint8_t value) override;
  void poll();
  // Claims the eight register ports, each with its own routine.
  template <int... REGS>
  void claim_registers(std::integer_sequence<int, REGS...>);

  Line* line() const { return line_; }
  int irq_line() const { return irq_line_; }

  // The FOSSIL driver works the UART from inside, without the port bus.
  // `look_at_line` false: only what has already arrived.
  bool receive_byte(std::uint8_t& byte, bool look_at_line = true);
  // False when receive_byte would find nothing for certain, with the same
  // look at the line: the driver asks several times for every byte it sends.
  bool may_receive(bool look_at_line = true) {
    if (fifo_count_ > 0 || arrived_pos_ < arrived_.size()) return true;
    if (!look_at_line || !line_) return false;
    if (line_->reads_to_skip > 0) {
      --line_->reads_to_skip;
      return false;
    }
    return true;
  }
  // Nothing received or arrived, the modem lines all up as last read (only
  // a line has them kept so), the holding register empty.
  bool quiet_now() const {
    return fifo_count_ == 0 && arrived_pos_ >= arrived_.size() && !holding_full_ && lines_up_kept_;
  }
  // With the steady line in hand: the byte into the room it lends, where
  // transmit_byte would put it; false when there is none.
  bool lend_byte(Line& line, std::uint8_t byte) {
    std::uint8_t* room = line.lent_next;
    if (room == line.lent_end) return false;
    *room = byte;
    line.lent_next = room + 1;
    holding_ = byte;
    thre_interrupt_ = true;
    return true;
  }
  bool data_waiting();
  bool transmit_byte(std::uint8_t byte);  // false: the transmitter is still busy
  // Emptying the holding register withdraws nothing the bus serves.
  bool transmitter_empty() {
    flush_transmitter();
    return !holding_full_;
  }
  bool transmitter_idle() const { return !holding_full_; }
  bool clear_to_send() { return modem_status_lines() & 0x10; }
  bool carrier_detect() { return modem_status_lines() & 0x80; }
  void set_modem_control(std::uint8_t mcr);
  std::uint8_t modem_control() const { return mcr_; }
  void set_settings(std::uint16_t divisor, std::uint8_t lcr);
  void purge_input();

 private:
  std::uint8_t read_register(int reg);
  // Counts a status read (0 line, 1 modem; 0xFF: one that changed what the
  // next reads) that read what the last one did as an unchanged read.
  void note_status_read(int which, std::uint8_t value);
  std::uint8_t last_status_read_[2] = {0xFF, 0xFF};
  void write_register(int reg, std::uint8_t value);
  template <int REG>
  static std::uint8_t read_at(PortDevice* uart, std::uint16_t port);
  template <int REG>
  static void write_at(PortDevice* uart, std::uint16_t port, std::uint8_t value);
  void latch_modem_deltas(std::uint8_t lines);

  std::size_t fifo_capacity() const { return fifo_enabled_ ? 16 : 1; }
  // Every register access ends here, so the common case (nothing changed)
  // is a few compares.
  void update_irq() {
    const bool asserted = (mcr_ & 0x08) && interrupt_pending();
    if (asserted != irq_asserted_) change_irq(asserted);
  }
  // Every change of state ends here: the interrupt line, then what the port
  // bus may serve without a call.
  void settle() {
    update_irq();
    publish();
  }
  void publish();
  void withdraw();
  void change_irq(bool asserted);
  void refill();
  void pop_received();
  void fetch_from_line() {
    if (!line_ || arrived_pos_ < arrived_.size()) return;
    if (line_->reads_to_skip > 0) {
      --line_->reads_to_skip;
      return;
    }
    read_from_line();
  }
  void read_from_line();
  // The holding register goes to the line as soon as the line takes it;
  // room the line lends takes it without a call.
  void flush_transmitter() {
    if (!holding_full_) return;
    if (line_ && line_->lent_next != line_->lent_end) {
      *line_->lent_next++ = holding_;
      holding_full_ = false;
      thre_interrupt_ = true;
      return;
    }
    hand_over_holding();
  }
  void hand_over_holding();
  std::uint8_t interrupt_identification() const;
  // Whether any enabled interrupt condition holds (bit 0 of IIR clear).
  bool interrupt_pending() const {
    return ((ier_ & 0x01) && fifo_count_ > 0) || ((ier_ & 0x02) && thre_interrupt_) || ((ier_ & 0x08) && msr_delta_);
  }
  std::uint8_t modem_status_lines() {
    if (lines_up_kept_ && line_->losses == losses_seen_) return 0xB0;  // CTS, DSR, DCD
    return ask_modem_lines();
  }
  std::uint8_t ask_modem_lines();
  // Samples the modem lines and latches the delta bits of those that changed.
  std::uint8_t sample_modem_lines();
  void apply_settings();

  int index_;
  std::uint16_t base_;
  int irq_line_;
  Line* line_;

  std::uint8_t divisor_low_ = 0x0C, divisor_high_ = 0;  // 9600 at power-on
  std::uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0, scratch_ = 0;
  bool fifo_enabled_ = false;
  std::size_t trigger_ = 1;
  std::uint8_t last_received_ = 0;

  // Receive FIFO (one byte deep without the FIFO), then the bytes that have
  // already arrived on the line behind it.
  std::uint8_t fifo_[16] = {};
  std::size_t fifo_head_ = 0, fifo_count_ = 0;
  std::vector<std::uint8_t> arrived_;
  std::size_t arrived_pos_ = 0;

  bool holding_full_ = false;
  std::uint8_t holding_ = 0;
  bool thre_interrupt_ = false;
  std::uint8_t msr_delta_ = 0;
  std::uint8_t msr_lines_ = 0;
  // The line's modem lines while all are up, valid until its next loss.
  bool lines_up_kept_ = false;
  // This port's entry in quiet_lines: its line while `quiet` holds.
  void show_quiet(bool quiet);
  std::uint32_t losses_seen_ = 0;
  bool irq_asserted_ = false;
  bool settings_applied_ = false;
  LineSettings applied_;
};

// A quiet port's line and the losses its UART had seen, by port index: a
// driver's steady calls find them in this fixed table without going through
// the port's object. The UART sets its entry as every publish() finds
// quiet_now() and clears it whenever that stops holding, outside a register
// access too; the entry may lag behind when quiet starts (the holding
// register emptied without a change the bus serves), which only costs a
// full call.
struct QuietLine {
  Line* line = nullptr;  // null: not quiet
  std::uint32_t losses_seen = 0;
};
extern QuietLine quiet_lines[4];

// A driver's status and send calls in their common case, a few compares:
// the port quiet, the line's next look one to skip, no loss since the modem
// lines were last read. The line then, else null.
inline Line* steady_line(int index) {
  const QuietLine& quiet = quiet_lines[index];
  Line* line = quiet.line;
  if (!line || line->reads_to_skip == 0 || line->losses != quiet.losses_seen) return nullptr;
  return line;
}

// Wires COM `number` (1-4) to `line` (null: a card with nothing plugged in)
// on interrupt line `irq_line` (-1: the standard one). The line stays owned
// by the caller.
void attach_com_port(int number, Line* line, int irq_line = -1);
// The UART of COM `number`, or null when none is attached.
Uart* com_port(int number);

}  // namespace pc
