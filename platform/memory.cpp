// Real-mode memory: one linear array reached through segment:offset.
#include <cstring>
#include <memory>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {
std::unique_ptr<std::uint8_t[]> g_memory(new std::uint8_t[MEMORY_SIZE]());
}

std::uint8_t* memory() { return g_memory.get(); }

void reset_memory() { std::memset(g_memory.get(), 0, MEMORY_SIZE); }

}  // namespace pc

namespace {
inline std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (std::uint32_t{segment} << 4) + offset;
}
}  // namespace

void* MK_FP(std::uint16_t segment, std::uint16_t offset) {
  return pc::memory() + linear(segment, offset);
}

std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset) {
  return pc::memory()[linear(segment, offset)];
}

std::uint16_t peek(std::uint16_t segment, std::uint16_t offset) {
  const std::uint8_t* p = pc::memory() + linear(segment, offset);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  pc::memory()[linear(segment, offset)] = value;
}

void poke(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  std::uint8_t* p = pc::memory() + linear(segment, offset);
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
