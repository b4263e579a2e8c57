#include "periph/shared/update_timer.hpp"

namespace board::chip {

void UpdateTimer::do_start(std::uint32_t /*input_clock_hz*/, std::uint16_t prescaler,
                           std::uint16_t period) {
    regs_.CR1 = 0;
    regs_.DIER = 0;
    regs_.PSC = prescaler;
    regs_.ARR = period;
    // The update generation loads the prescaler, whose register is buffered;
    // the update flag it raises is not a period that has passed.
    regs_.EGR = kTimEgrUg;
    regs_.SR = ~kTimSrUif;
    regs_.DIER = kTimDierUie;
    regs_.CR1 = kTimCr1Cen;
}

// The status bits clear by writing 0; the 1s leave the others alone.
void UpdateTimer::irq() {
    if ((regs_.SR & kTimSrUif) == 0) return;
    regs_.SR = ~kTimSrUif;
    slot_.call();
}

} // namespace board::chip
