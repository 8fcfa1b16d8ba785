#include "platform/session.h"

namespace pc {
namespace {
DoorSession session;
bool described = false;
}  // namespace

void describe_session(const DoorSession& s) {
  session = s;
  described = true;
}

const DoorSession* described_session() { return described ? &session : nullptr; }

}  // namespace pc
