// Filters stacked on a Linux line: each one changes what passes through it
// on the way in or out (the character set, a recording) and hands the rest
// of the Line interface to the line below. The UART and the FOSSIL see only
// the top of the stack, that is the door's own bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line.h"

namespace host {

class LineFilter : public pc::Line {
 public:
  explicit LineFilter(std::unique_ptr<pc::Line> below) : below_(std::move(below)) {}

  std::size_t read(std::uint8_t* buffer, std::size_t size) override { return below_->read(buffer, size); }
  std::size_t write(const std::uint8_t* data, std::size_t size) override { return below_->write(data, size); }
  bool can_accept() override { return below_->can_accept(); }
  bool carrier() override { return below_->carrier(); }
  void set_dtr(bool on) override { below_->set_dtr(on); }
  void set_rts(bool on) override { below_->set_rts(on); }
  void configure(const pc::LineSettings& settings) override { below_->configure(settings); }
  void poll() override { below_->poll(); }
  void send_queued() override { below_->send_queued(); }
  bool holds_output() const override { return below_->holds_output(); }
  int wait_fd() const override { return below_->wait_fd(); }
  int output_wait_fd() const override { return below_->output_wait_fd(); }
  bool caller_size(int& rows, int& columns) const override { return below_->caller_size(rows, columns); }

  const pc::Line& below() const { return *below_; }
  pc::Line& below() { return *below_; }

 protected:
  std::unique_ptr<pc::Line> below_;
};

// The line at the bottom of a stack (the line itself when it has no filters).
const pc::Line& bottom_line(const pc::Line& line);
pc::Line& bottom_line(pc::Line& line);

// Milliseconds of a monotonic clock; filters that time things take one, so
// that tests can move time by hand.
using MillisecondClock = std::uint64_t (*)();
std::uint64_t steady_milliseconds();

}  // namespace host
