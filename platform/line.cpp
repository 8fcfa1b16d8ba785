#include "platform/line.h"

#include <algorithm>

#include "platform/machine.h"

namespace pc {

LineSettings settings_from_registers(std::uint16_t divisor, std::uint8_t lcr) {
  LineSettings s;
  s.bits_per_second = divisor == 0 ? 0 : 115200u / divisor;
  s.data_bits = 5 + (lcr & 0x03);
  s.stop_bits = (lcr & 0x04) ? 2 : 1;
  if (!(lcr & 0x08)) {
    s.parity = 'N';
  } else if (lcr & 0x20) {
    s.parity = (lcr & 0x10) ? 'S' : 'M';  // stick parity
  } else {
    s.parity = (lcr & 0x10) ? 'E' : 'O';
  }
  return s;
}

namespace {
std::uint64_t now_us() {
  Clock* clock = machine().wiring.clock;
  return clock ? clock->monotonic_us() : 0;
}
}  // namespace

void ScriptedLine::release_due() {
  if (timed_.empty()) return;
  const std::uint64_t now = now_us();
  // Keep the script's order for bytes that fall due together.
  auto due = std::stable_partition(timed_.begin(), timed_.end(),
                                   [now](const Timed& t) { return t.at_us <= now; });
  for (auto it = timed_.begin(); it != due; ++it) incoming_.insert(incoming_.end(), it->bytes.begin(), it->bytes.end());
  timed_.erase(timed_.begin(), due);
}

bool ScriptedLine::carrier() {
  if (dcd && now_us() >= carrier_drop_us) dcd = false;
  return dcd;
}

std::size_t ScriptedLine::read(std::uint8_t* buffer, std::size_t size) {
  release_due();
  std::size_t n = 0;
  while (n < size && !incoming_.empty()) {
    buffer[n++] = incoming_.front();
    incoming_.pop_front();
  }
  return n;
}

std::size_t ScriptedLine::write(const std::uint8_t* data, std::size_t size) {
  if (!cts) return 0;
  for (std::size_t i = 0; i < size; ++i) {
    received.push_back(static_cast<char>(data[i]));
    received_at_us.push_back(now_us());
    if (on_byte) on_byte(*this, data[i]);
  }
  return size;
}

void ScriptedLine::set_dtr(bool on) {
  if (on == dtr) return;
  dtr = on;
  dtr_changes.push_back(on);
  if (!on && hang_up_on_dtr_low) dcd = false;
}

void ScriptedLine::send(const std::string& bytes) { incoming_.insert(incoming_.end(), bytes.begin(), bytes.end()); }

void ScriptedLine::send_at(std::uint64_t at_us, const std::string& bytes) { timed_.push_back({at_us, bytes}); }

}  // namespace pc
