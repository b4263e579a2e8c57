// The clock tree of the build's chip family, set before anything else runs
// (periph/<family>/clock.cpp; the netduino2 board keeps the emulator's clock).
#pragma once
#include <cstdint>

namespace board::chip {

void set_clocks();
// The core clock set_clocks leaves running, which SysTick counts.
std::uint32_t core_clock_hz();

} // namespace board::chip
