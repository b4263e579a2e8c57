// One channel of a DMA controller with fixed request lines (STM32F1,
// STM32F373) as a driver holds it.
#pragma once
#include <cstdint>

#include "regs/shared/dma_channel.hpp"

namespace board::chip {

struct DmaChannel {
    DmaRegs& dma;
    std::uint8_t channel; // 1 to 7, as the reference manual numbers them

    DmaChannelRegs& regs() const { return dma.channel[channel - 1]; }
    // Programs and enables a transfer from `peripheral` into `memory`;
    // `mode` holds the sizes, increment and circular bits.
    void start_from_peripheral(std::uint32_t mode, volatile const void* peripheral, void* memory,
                               std::uint16_t count) const;
};

} // namespace board::chip
