#include "periph/stm32f373/adc_continuous.hpp"

namespace board::chip::stm32f373 {

namespace {
void wait_while(const Reg32& reg, std::uint32_t bits) {
    while ((reg & bits) != 0) {
    }
}
} // namespace

void ChipContinuousAdc::do_start_continuous(std::uint8_t channel, IrqHandler h, void* context) {
    if (channel > 18) return;
    slot_.attach(h, context);
    Reg32& smpr = channel >= 10 ? regs_.SMPR[0] : regs_.SMPR[1];
    const unsigned shift = (channel % 10) * 3u;
    smpr = (smpr & ~(0x7u << shift)) | (static_cast<std::uint32_t>(sample_time_ & 0x7u) << shift);
    regs_.SQR[0] = 0; // one conversion in the sequence
    regs_.SQR[2] = channel;
    regs_.CR1 = kAdcCr1Eocie;
    regs_.CR2 = kAdcCr2Adon;
    regs_.CR2 = regs_.CR2 | kAdcCr2Rstcal;
    wait_while(regs_.CR2, kAdcCr2Rstcal);
    regs_.CR2 = regs_.CR2 | kAdcCr2Cal;
    wait_while(regs_.CR2, kAdcCr2Cal);
    regs_.CR2 = regs_.CR2 | kAdcCr2Cont | kAdcCr2ExtselSwstart | kAdcCr2Exttrig;
    regs_.CR2 = regs_.CR2 | kAdcCr2Swstart;
}

void ChipContinuousAdc::irq() {
    if ((regs_.SR & kAdcSrEoc) == 0) return;
    if (slot_.handler == nullptr) {
        (void)regs_.DR;
        return;
    }
    slot_.call();
}

} // namespace board::chip::stm32f373
