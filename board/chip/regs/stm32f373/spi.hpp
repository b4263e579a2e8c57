// STM32F373 SPI: frames of 4 to 16 bits (DS) through a 32-bit FIFO.
#pragma once
#include "regs/shared/spi.hpp"

namespace board::chip::stm32f373 {

inline constexpr unsigned kSpiCr2DsShift = 8; // DS[3:0] = bits per frame - 1
inline constexpr std::uint32_t kSpiSrFtlvl = 0b11u << 11;

inline SpiRegs& spi1() { return block_at<SpiRegs>(0x40013000); }

} // namespace board::chip::stm32f373
