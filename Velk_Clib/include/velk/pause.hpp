// The sleep every task uses.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"

namespace velk {

// Sleeps until kernel time now + ms / ms_per_tick, less one unless that sum
// is zero. ms_per_tick is 0 until the Ticker task has set it, which makes the
// pause end at once.
inline void Pause_ms(board::Ctl& kernel, std::uint16_t ms_per_tick, std::uint16_t ms) {
    const std::uint32_t ticks = ms_per_tick == 0 ? 0u : ms / ms_per_tick;
    std::uint32_t deadline = kernel.ctl_get_current_time() + ticks;
    if (deadline != 0) deadline -= 1;
    kernel.ctl_timeout_wait(deadline);
}

} // namespace velk
