// STM32F373 DMA controllers (DMA1 with seven channels, DMA2 with five).
#pragma once
#include "regs/shared/dma_channel.hpp"

namespace board::chip::stm32f373 {

inline DmaRegs& dma1() { return block_at<DmaRegs>(0x40020000); }
inline DmaRegs& dma2() { return block_at<DmaRegs>(0x40020400); }

} // namespace board::chip::stm32f373
