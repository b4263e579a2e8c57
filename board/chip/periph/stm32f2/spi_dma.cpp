#include "periph/stm32f2/spi_dma.hpp"

namespace board::chip::stm32f2 {

namespace {
constexpr std::uint32_t kToPeripheral = kDmaSxcrDirMemToPeriph;
constexpr std::uint32_t kFromPeripheral = 0;
} // namespace

void DmaSpi::do_enable(bool on) {
    if (!on) {
        regs_.CR1 = regs_.CR1 & ~kSpiCr1Spe;
        return;
    }
    // Software chip select: the firmware drives its own pin; SSI keeps the
    // master from seeing itself deselected.
    regs_.CR1 = kSpiCr1Mstr | kSpiCr1Ssm | kSpiCr1Ssi |
                (spi_baud_bits(setup_.clock_divider) << kSpiCr1BrShift) |
                (setup_.clock_idle_high ? kSpiCr1Cpol : 0u) |
                (setup_.second_edge ? kSpiCr1Cpha : 0u);
    regs_.CR1 = regs_.CR1 | kSpiCr1Spe;
}

// A transfer without a receive stream leaves a byte and the overrun flag
// behind; reading the data register, then the status, clears both.
void DmaSpi::drain_receiver() {
    (void)regs_.DR;
    (void)regs_.SR;
}

// Longer transfers than one stream can count are cut at 65535 bytes; the
// images move at most a page at a time.
void DmaSpi::do_dma_transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length) {
    const auto count = static_cast<std::uint16_t>(length > 0xFFFF ? 0xFFFF : length);
    regs_.CR2 = 0;
    drain_receiver();
    const bool receive = rx_ != nullptr;
    if (receive) {
        const void* into = rx != nullptr ? static_cast<const void*>(rx) : &sink_;
        rx_->start(kFromPeripheral | (rx != nullptr ? kDmaSxcrMinc : 0u), &regs_.DR, into, count);
        regs_.CR2 = kSpiCr2Rxdmaen;
    }
    const void* from = tx != nullptr ? static_cast<const void*>(tx) : &kIdleByte;
    tx_.start(kToPeripheral | (tx != nullptr ? kDmaSxcrMinc : 0u), &regs_.DR, from, count);
    regs_.CR2 = regs_.CR2 | kSpiCr2Txdmaen;
}

// Busy until both streams have counted out and the last frame has left the
// shift register.
bool DmaSpi::do_dma_busy() {
    if (tx_.enabled() || (rx_ != nullptr && rx_->enabled())) return true;
    const std::uint32_t sr = regs_.SR;
    return (sr & kSpiSrTxe) == 0 || (sr & kSpiSrBsy) != 0;
}

} // namespace board::chip::stm32f2
