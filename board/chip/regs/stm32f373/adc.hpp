// STM32F373 ADC1 and the bits of its control registers.
#pragma once
#include "regs/shared/adc.hpp"

namespace board::chip::stm32f373 {

inline constexpr std::uint32_t kAdcSrEoc = 1u << 1;
inline constexpr std::uint32_t kAdcCr1Eocie = 1u << 5;
inline constexpr std::uint32_t kAdcCr2Adon = 1u << 0;
inline constexpr std::uint32_t kAdcCr2Cont = 1u << 1;
inline constexpr std::uint32_t kAdcCr2Cal = 1u << 2;
inline constexpr std::uint32_t kAdcCr2Rstcal = 1u << 3;
inline constexpr std::uint32_t kAdcCr2ExtselSwstart = 0b111u << 17;
inline constexpr std::uint32_t kAdcCr2Exttrig = 1u << 20;
inline constexpr std::uint32_t kAdcCr2Swstart = 1u << 22;
inline constexpr std::uint32_t kAdcSample55Cycles = 0b101; // 55.5 cycles

inline AdcRegs& adc1() { return block_at<AdcRegs>(0x40012400); }

} // namespace board::chip::stm32f373
