#include "periph/shared/pwm_timer.hpp"

namespace board::chip {

void ChipPwmTimer::do_start(const PwmConfig& c) {
    const unsigned index = c.channel - 1u;
    const unsigned ccmr_shift = (index % 2) * 8;
    const unsigned ccer_shift = index * 4;

    regs_.PSC = c.prescaler;
    regs_.ARR = c.period;
    const std::uint32_t oc = kTimOcPwm1 | (c.preload ? kTimOcPreload : 0u);
    Reg32& ccmr = regs_.CCMR[index / 2];
    ccmr = (ccmr & ~(kTimOcFieldMask << ccmr_shift)) | (oc << ccmr_shift);
    const std::uint32_t cc = kTimCcerEnable | (c.active_high ? 0u : kTimCcerActiveLow);
    regs_.CCER = (regs_.CCER & ~(0xFu << ccer_shift)) | (cc << ccer_shift);
    // Loads the prescaler and any preloaded compare before the counter runs.
    regs_.EGR = kTimEgrUg;
    regs_.CR1 = regs_.CR1 | kTimCr1Cen;
}

} // namespace board::chip
