// The Spi seam on an STM32F2 SPI master with a DMA stream each way. The
// board gives the bus set-up (mode and clock divider are fixed per bus, the
// seam has no operation for them) and the streams; a bus whose devices only
// listen may have no receive stream, and then takes only transfers without
// a receive buffer (a receive buffer is left untouched).
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "periph/shared/spi_clock.hpp"
#include "periph/stm32f2/dma_stream.hpp"
#include "regs/stm32f2/spi.hpp"

namespace board::chip::stm32f2 {

struct SpiSetup {
    std::uint16_t clock_divider; // 2 to 256, a power of two
    bool clock_idle_high;        // CPOL
    bool second_edge;            // CPHA
};

class DmaSpi final : public Spi {
  public:
    DmaSpi(SpiRegs& regs, const SpiSetup& setup, DmaStream tx, const DmaStream* rx)
        : regs_(regs), setup_(setup), tx_(tx), rx_(rx) {}

  private:
    void do_dma_transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length) override;
    bool do_dma_busy() override;
    void do_enable(bool on) override;
    void drain_receiver();

    SpiRegs& regs_;
    SpiSetup setup_;
    DmaStream tx_;
    const DmaStream* rx_;
    // What a transfer without a buffer sends, and where its received bytes go.
    static constexpr std::uint8_t kIdleByte = 0xFF;
    std::uint8_t sink_ = 0;
};

} // namespace board::chip::stm32f2
