// Real-mode memory: one linear array reached through segment:offset. The
// array is an anonymous mapping, so only the pages a program touches (the
// vector table, the BIOS data area, the text page) ever become resident, and
// a reset hands the touched pages back instead of clearing a whole megabyte.
#include <sys/mman.h>

#include <cstring>

#include "platform/devices.h"
#include "platform/internal.h"
#include "platform/pc.h"

namespace pc {
namespace {

bool g_mapped = false;  // else an ordinary zeroed array, for a host without the mapping

std::uint8_t* map_memory() {
  void* p = mmap(nullptr, MEMORY_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) {
    g_mapped = true;
    return static_cast<std::uint8_t*>(p);
  }
  return new std::uint8_t[MEMORY_SIZE]();
}

}  // namespace

std::uint8_t* const bus::memory_base = map_memory();
std::uint8_t* memory() { return bus::memory_base; }

void reset_memory() {
  // The dropped pages of a private anonymous mapping read as zeros again.
  std::uint8_t* const memory = bus::memory_base;
  if (!g_mapped || madvise(memory, MEMORY_SIZE, MADV_DONTNEED) != 0) std::memset(memory, 0, MEMORY_SIZE);
}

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
