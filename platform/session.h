// What the door tells the machine about its call, for the sysop's tools
// (the attach socket's list): read when asked, from the door's own globals.
#pragma once

#include <cstdint>

namespace pc {

struct DoorSession {
  const std::int16_t* node = nullptr;
  const char* caller = nullptr;  // NUL-terminated, at most 80 bytes
  const char* door = nullptr;
  int (*minutes_on)() = nullptr;
  int (*minutes_left)() = nullptr;
  const std::int32_t* baud = nullptr;  // 0: a local session
  const std::int16_t* port = nullptr;  // COM port number, 1 for COM1
};

// Called once the door has read its drop file; the pointers stay valid for
// the program's life.
void describe_session(const DoorSession& session);
// Null until the door has described its session.
const DoorSession* described_session();
// Called when the door describes its session (the host offers its sysop
// console from then on).
void set_session_listener(void (*listener)());

}  // namespace pc
