// One stream of an STM32F2 DMA controller as a driver holds it: the
// controller, the stream number and the request channel it serves.
#pragma once
#include <cstdint>

#include "regs/stm32f2/dma.hpp"

namespace board::chip::stm32f2 {

struct DmaStream {
    DmaRegs& dma;
    std::uint8_t stream;  // 0 to 7
    std::uint8_t channel; // 0 to 7

    DmaStreamRegs& regs() const { return dma.S[stream]; }
    bool enabled() const { return (regs().CR & kDmaSxcrEn) != 0; }
    // Stops the stream and waits until it has let go of its transfer.
    void stop() const;
    // The stream's flags must be clear before it may be enabled again.
    void clear_flags() const;
    // Programs and enables a transfer between `peripheral` and `memory`;
    // `mode` holds the direction, sizes, increment and circular bits.
    void start(std::uint32_t mode, volatile const void* peripheral, const void* memory,
               std::uint16_t count) const;
};

} // namespace board::chip::stm32f2
