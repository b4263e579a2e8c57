// The watchdog scheme's check-ins as the tasks reach them: each task clears
// its bit after a pass, and the main loop, at priority 0, refills the set
// and restarts the reboot timer once every bit is clear.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"

namespace pod5x {

enum : std::uint8_t {
    kCheckInTicker = 1,
    kCheckInComms = 2,
    kCheckInKeys = 4,
    kCheckInDisplay = 8,
    kAllCheckIns = 15,
};

struct CheckIns {
    board::Ctl& ctl;
    std::uint8_t& rendevous;

    // With interrupts masked: the main loop reads and refills the set.
    void check_in(std::uint8_t bit) const {
        const int saved = ctl.ctl_global_interrupts_set(0);
        rendevous = static_cast<std::uint8_t>(rendevous & ~bit);
        ctl.ctl_global_interrupts_set(saved);
    }
};

} // namespace pod5x
