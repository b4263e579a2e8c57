#include "periph/stm32f373/spi_word.hpp"

#include "periph/shared/spi_clock.hpp"

namespace board::chip::stm32f373 {

void TxOnlySpi::do_init(const SpiWordConfig& c) {
    regs_.CR1 = 0;
    regs_.CR2 = 15u << kSpiCr2DsShift; // 16-bit frames
    regs_.CR1 = kSpiCr1Bidimode | kSpiCr1Bidioe | kSpiCr1Mstr | kSpiCr1Ssm | kSpiCr1Ssi |
                (spi_baud_bits(c.clock_divider) << kSpiCr1BrShift) |
                (c.clock_idle_high ? kSpiCr1Cpol : 0u) | (c.second_edge ? kSpiCr1Cpha : 0u) |
                (c.msb_first ? 0u : kSpiCr1Lsbfirst);
    regs_.CR1 = regs_.CR1 | kSpiCr1Spe;
}

void TxOnlySpi::do_write(std::uint16_t word) {
    if (!do_busy()) regs_.DR = word;
}

// Busy while a frame waits in the FIFO or is on the line.
bool TxOnlySpi::do_busy() {
    const std::uint32_t sr = regs_.SR;
    return (sr & kSpiSrBsy) != 0 || (sr & kSpiSrFtlvl) != 0 || (sr & kSpiSrTxe) == 0;
}

} // namespace board::chip::stm32f373
