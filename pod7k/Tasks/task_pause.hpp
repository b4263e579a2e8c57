// The pause every task of the pod sleeps with: whole kernel ticks at the
// rate the Ticker task reads at its start.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "velk/pause.hpp"

namespace pod7k {

struct TaskPause {
    board::Ctl& ctl;
    const std::uint16_t& ms_per_tick;

    void Pause_ms(std::uint16_t ms) const { velk::Pause_ms(ctl, ms_per_tick, ms); }
};

} // namespace pod7k
