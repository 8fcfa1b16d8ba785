// The wire behind a COM port or the FOSSIL: whatever carries the caller's
// bytes (a socket, a pty, a serial device, a test script). The UART model and
// the FOSSIL driver see only this; host/ provides the Linux back ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace pc {

// Data format as the UART's divisor latch and line control register set it.
struct LineSettings {
  std::uint32_t bits_per_second = 0;  // 115200 / divisor; 0 before any setting
  int data_bits = 8;                  // 5-8
  char parity = 'N';                  // N, E, O, M (mark), S (space)
  int stop_bits = 1;                  // 1 or 2
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Decodes a divisor and line control value (DLAB and break bits ignored).
LineSettings settings_from_registers(std::uint16_t divisor, std::uint8_t lcr);

class Line {
 public:
  virtual ~Line() = default;
  // Bytes that have arrived from the caller, at most `size`; never blocks.
  virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
  // Bytes for the caller; returns how many were taken (0 when the line cannot
  // take more now). Bytes written without carrier are dropped, as a modem
  // without a connection drops them, and count as taken.
  virtual std::size_t write(const std::uint8_t* data, std::size_t size) = 0;
  // Clear to send: the line can take more bytes now.
  virtual bool can_accept() = 0;
  // Data carrier detect: a caller is connected.
  virtual bool carrier() = 0;
  // Data terminal ready. Lowering it hangs up; raising it answers (a
  // listening line waits here for its caller).
  virtual void set_dtr(bool on) = 0;
  virtual void set_rts(bool on) {}
  virtual void configure(const LineSettings& settings) {}
  // Regular housekeeping at platform entry points: flush output, notice a
  // caller leaving.
  virtual void poll() {}
  // Hands every byte the line still holds to the host, as far as the host
  // takes them without waiting. The door is about to wait: a prompt must
  // not sit in a buffer until the wait ends.
  virtual void send_queued() {}
  // Bytes are still waiting for the host to take them (it was full).
  virtual bool holds_output() const { return false; }
  // A descriptor that becomes readable when the line has news (-1: none).
  virtual int wait_fd() const { return -1; }
  // While the line holds output: a descriptor that becomes writable when the
  // host can take more of it (-1: none, or nothing held).
  virtual int output_wait_fd() const { return -1; }

  // A line whose carrier() and can_accept() change only inside its own
  // calls, never from outside (a pin, a test), sets `counts_losses` and adds
  // one to `losses` whenever either goes false. Between losses the UART then
  // keeps the modem lines it last read as all up, instead of asking the
  // line on every modem status read.
  bool counts_losses = false;
  std::uint32_t losses = 0;
  // A line that would take the next bytes one by one without condition
  // lends room for them: the UART stores a byte at `lent_next` while it is
  // short of `lent_end`, with no call per byte, and the line takes what was
  // stored into its output before it does anything else with that output.
  std::uint8_t* lent_next = nullptr;
  std::uint8_t* lent_end = nullptr;
  // Looks for input the line has nothing for however they come out (it was
  // quiet a moment ago): a caller may count one down instead of calling read().
  unsigned reads_to_skip = 0;
  // The caller's window in rows and columns, when the line has been told it
  // (telnet's window-size option); false when it does not know.
  virtual bool caller_size(int& rows, int& columns) const { return false; }
};

// A line driven by a test: the caller's bytes are queued by hand or at given
// times of the machine's clock, the door's bytes collected.
class ScriptedLine : public Line {
 public:
  std::size_t read(std::uint8_t* buffer, std::size_t size) override;
  std::size_t write(const std::uint8_t* data, std::size_t size) override;
  bool can_accept() override { return cts; }
  bool carrier() override;
  void set_dtr(bool on) override;
  void set_rts(bool on) override { rts = on; }
  void configure(const LineSettings& s) override { settings.push_back(s); }

  // The caller sends `bytes` now, or once the machine's clock reaches `at_us`.
  void send(const std::string& bytes);
  void send_at(std::uint64_t at_us, const std::string& bytes);
  // Carrier drops when the clock reaches `at_us`.
  void drop_carrier_at(std::uint64_t at_us) { carrier_drop_us = at_us; }
  // Called after each byte the door sends (a scripted terminal answering).
  void (*on_byte)(ScriptedLine& line, std::uint8_t byte) = nullptr;

  std::string received;  // everything the door sent, in order
  std::vector<std::uint64_t> received_at_us;
  std::vector<LineSettings> settings;
  std::vector<bool> dtr_changes;
  bool cts = true;
  bool dcd = true;
  bool dtr = false;
  bool rts = false;
  bool hang_up_on_dtr_low = false;  // a modem that drops carrier with DTR

 private:
  struct Timed {
    std::uint64_t at_us;
    std::string bytes;
  };
  void release_due();
  std::deque<std::uint8_t> incoming_;
  std::vector<Timed> timed_;
  std::uint64_t carrier_drop_us = ~std::uint64_t{0};
};

}  // namespace pc
