#include "platform/session.h"

namespace pc {
namespace {
DoorSession session;
bool described = false;
void (*listener)() = nullptr;
}  // namespace

void set_session_listener(void (*l)()) { listener = l; }

void describe_session(const DoorSession& s) {
  session = s;
  described = true;
  if (listener) listener();
}

const DoorSession* described_session() { return described ? &session : nullptr; }

}  // namespace pc
