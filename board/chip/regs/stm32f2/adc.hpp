// STM32F2 ADC3 and the bits of its control registers.
#pragma once
#include "regs/shared/adc.hpp"

namespace board::chip::stm32f2 {

inline constexpr unsigned kAdcCr1ResShift = 24; // 00 12-bit, 01 10-bit, 10 8-bit, 11 6-bit
inline constexpr std::uint32_t kAdcCr2Adon = 1u << 0;
inline constexpr std::uint32_t kAdcCr2Cont = 1u << 1;
inline constexpr std::uint32_t kAdcCr2Dma = 1u << 8;
inline constexpr std::uint32_t kAdcCr2Dds = 1u << 9;
inline constexpr std::uint32_t kAdcCr2Swstart = 1u << 30;

inline AdcRegs& adc3() { return block_at<AdcRegs>(0x40012200); }

} // namespace board::chip::stm32f2
