// STM32F2 SPI masters.
#pragma once
#include "regs/shared/spi.hpp"

namespace board::chip::stm32f2 {

inline SpiRegs& spi1() { return block_at<SpiRegs>(0x40013000); }
inline SpiRegs& spi2() { return block_at<SpiRegs>(0x40003800); }
inline SpiRegs& spi3() { return block_at<SpiRegs>(0x40003C00); }

} // namespace board::chip::stm32f2
