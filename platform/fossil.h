// A FOSSIL driver behind interrupt 0x14, working the COM ports' UARTs (and so
// the same lines). Installed only when the machine's wiring asks for one.
#pragma once

#include "platform/pc.h"

namespace pc {

// Where the driver's entry lies; its signature word 0x1954 is at offset 6.
constexpr far_address FOSSIL_ENTRY = {0xC800, 0x0000};

void install_fossil();

}  // namespace pc
