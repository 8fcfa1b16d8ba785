// Number and case conversions of the DOS run-time, shared by the
// configuration and drop-file readers.
#include <cstdint>

#include "door_kit/doorkit.h"

std::int32_t DOS_ATOL(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  std::uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) value = value * 10u + static_cast<std::uint32_t>(*s - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::int16_t DOS_ATOI(const char* s) { return static_cast<std::int16_t>(DOS_ATOL(s)); }

char* DOS_STRUPR(char* s) {
  for (char* p = s; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return s;
}
