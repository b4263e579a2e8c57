#include "periph/stm32f2/adc_scan.hpp"

#include <algorithm>

namespace board::chip::stm32f2 {

namespace {
constexpr std::size_t kMaxSequence = 16;
constexpr std::uint32_t kCircularHalfWords =
    kDmaSxcrCirc | kDmaSxcrMinc | kDmaSxcrPsize16 | kDmaSxcrMsize16;

void set_field(Reg32& reg, unsigned shift, unsigned width, std::uint32_t value) {
    const std::uint32_t mask = ((1u << width) - 1u) << shift;
    reg = (reg & ~mask) | ((value << shift) & mask);
}
} // namespace

// Place k of the sequence: SQ1-6 in SQR3, SQ7-12 in SQR2, SQ13-16 in SQR1.
void ScanAdc::write_sequence(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t channel = setup_.channels[k];
        set_field(regs_.SQR[2 - k / 6], static_cast<unsigned>(k % 6) * 5, 5, channel);
        Reg32& smpr = channel >= 10 ? regs_.SMPR[0] : regs_.SMPR[1];
        set_field(smpr, (channel % 10) * 3u, 3, setup_.sample_time);
    }
    set_field(regs_.SQR[0], kAdcSqr1LShift, 4, static_cast<std::uint32_t>(count - 1));
}

// The buffer holds one result per listed channel; a shorter buffer limits
// the scan to its length.
void ScanAdc::do_start_circular(std::uint16_t* buffer, std::size_t channels) {
    const std::size_t count = std::min({channels, setup_.channels.size(), kMaxSequence});
    if (count == 0) return;
    regs_.CR2 = 0;
    regs_.CR1 = kAdcCr1Scan | (static_cast<std::uint32_t>(setup_.resolution) << kAdcCr1ResShift);
    write_sequence(count);
    dma_.start(kCircularHalfWords, &regs_.DR, buffer, static_cast<std::uint16_t>(count));
    // DDS keeps the DMA requests coming after the first round of the buffer.
    regs_.CR2 = kAdcCr2Adon | kAdcCr2Cont | kAdcCr2Dma | kAdcCr2Dds;
    regs_.CR2 = regs_.CR2 | kAdcCr2Swstart;
}

} // namespace board::chip::stm32f2
