#include "periph/shared/update_timer.hpp"

namespace board::chip {

void UpdateTimer::do_start(std::uint32_t /*input_clock_hz*/, std::uint16_t prescaler,
                           std::uint16_t period) {
    base_.CR1 = 0;
    counter_.CR1 = 0;
    counter_.DIER = 0;
    base_.DIER = 0;
    base_.CR2 = 0;
    base_.PSC = prescaler;
    base_.ARR = period;
    // The update generation loads the prescaler, whose register is buffered;
    // it happens before the update goes out as the trigger, so it is not
    // counted.
    base_.EGR = kTimEgrUg;
    base_.SR = ~kTimSrUif;
    base_.CR2 = kTimCr2MmsUpdate;

    counter_.SMCR = 0;
    counter_.PSC = 0;
    counter_.ARR = 0xFFFF'FFFFu;
    counter_.CCMR[0] = 0; // channel 1 a frozen output compare: a flag, no pin
    counter_.CCER = 0;
    counter_.EGR = kTimEgrUg; // loads the prescaler and clears the count
    counter_.SR = 0;
    counter_.SMCR = (trigger_ << kTimSmcrTsShift) | kTimSmcrSmsExternalClock;
    counter_.CR1 = kTimCr1Cen;
    base_.CR1 = kTimCr1Cen;
}

// The compare is written before the flag is cleared, so a match with the old
// value cannot raise the interrupt; a match that falls between the two is
// what the caller's read of the count afterwards finds.
void UpdateTimer::do_interrupt_at(std::uint32_t count) {
    counter_.CCR[0] = count;
    counter_.SR = ~kTimSrCc1if;
    counter_.DIER = kTimDierCc1ie;
}

// The status bits clear by writing 0; the 1s leave the others alone.
void UpdateTimer::irq() {
    if ((counter_.SR & kTimSrCc1if) == 0) return;
    counter_.SR = ~kTimSrCc1if;
    slot_.call();
}

} // namespace board::chip
