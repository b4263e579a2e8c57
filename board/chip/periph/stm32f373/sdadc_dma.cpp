#include "periph/stm32f373/sdadc_dma.hpp"

#include <bit>

namespace board::chip::stm32f373 {

namespace {
constexpr unsigned kChannels = 9;
constexpr std::uint32_t kHalfWords = kDmaCcrPsize16 | kDmaCcrMsize16 | kDmaCcrCirc;

void wait_while(const Reg32& reg, std::uint32_t bits) {
    while ((reg & bits) != 0) {
    }
}
void wait_until(const Reg32& reg, std::uint32_t bits) {
    while ((reg & bits) == 0) {
    }
}
} // namespace

// Channel and configuration settings are written only in initialisation mode.
void DmaSdadc::enter_init() {
    regs_.CR1 = regs_.CR1 | kSdadcCr1Init;
    wait_until(regs_.ISR, kSdadcIsrInitrdy);
}

// The converter resumes by itself; nothing has to wait for it.
void DmaSdadc::leave_init() { regs_.CR1 = regs_.CR1 & ~kSdadcCr1Init; }

// One calibration sequence: configuration 0 is the only one in use.
void DmaSdadc::calibrate() {
    regs_.CR2 = (regs_.CR2 & ~(0b11u << kSdadcCr2CalibcntShift)) | kSdadcCr2Startcalib;
    wait_until(regs_.ISR, kSdadcIsrEocalf);
    regs_.CLRISR = kSdadcClrisrEocalf;
}

void DmaSdadc::do_init_and_calibrate() {
    pwr_cr_ = pwr_cr_ | supply_;
    if (sets_reference_) regs_.CR1 = kSdadcCr1RefvVdda;
    regs_.CR2 = kSdadcCr2Adon;
    wait_while(regs_.ISR, kSdadcIsrStabip);
    enter_init();
    regs_.CONFR[0] = kSdadcConfDifferentialGain1Vssa;
    regs_.CONFCHR1 = 0; // channels 0 to 7 on configuration 0
    regs_.CONFCHR2 = 0; // channel 8
    leave_init();
    calibrate();
}

// The results arrive in channel order, four half-words for four channels.
void DmaSdadc::do_set_injected_dma(std::int16_t* buffer, std::uint8_t first_channel,
                                   std::size_t count) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < count && first_channel + k < kChannels; ++k)
        group |= 1u << (first_channel + k);
    if (group == 0) return;
    const auto transfers = static_cast<std::uint16_t>(std::popcount(group));
    enter_init();
    regs_.JCHGR = group;
    regs_.CR1 = regs_.CR1 | kSdadcCr1Jdmaen;
    leave_init();
    dma_.start_from_peripheral(kHalfWords | kDmaCcrMinc, &regs_.JDATAR, buffer, transfers);
}

void DmaSdadc::do_start_injected() { regs_.CR2 = regs_.CR2 | kSdadcCr2Jswstart; }

void DmaSdadc::do_start_regular_continuous(std::int16_t* result, std::uint8_t channel) {
    if (channel >= kChannels) return;
    enter_init();
    regs_.CR1 = regs_.CR1 | kSdadcCr1Rdmaen;
    regs_.CR2 = (regs_.CR2 & ~kSdadcCr2RchMask) |
                (static_cast<std::uint32_t>(channel) << kSdadcCr2RchShift) | kSdadcCr2Rcont |
                kSdadcCr2Fast;
    leave_init();
    dma_.start_from_peripheral(kHalfWords, &regs_.RDATAR, result, 1);
    regs_.CR2 = regs_.CR2 | kSdadcCr2Rswstart;
}

} // namespace board::chip::stm32f373
