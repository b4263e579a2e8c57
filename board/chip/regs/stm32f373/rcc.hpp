// STM32F373 reset and clock control and the flash interface's access control.
#pragma once
#include "regs/shared/rcc_single_ahb.hpp"

namespace board::chip::stm32f373 {

using RccRegs = SingleAhbRccRegs;
using FlashRegs = SingleAhbFlashRegs;
namespace rcc = single_ahb_rcc;
namespace flash = single_ahb_flash;
// The converters' clocks: ADC1 at APB2 / 6, the sigma-delta converters at
// SYSCLK / 12.
inline constexpr std::uint32_t kCfgrAdcpreDiv6 = 2u << 14;
inline constexpr std::uint32_t kCfgrSdpreDiv12 = 0b10101u << 27;
inline RccRegs& rcc_regs() { return single_ahb_rcc_regs(); }
inline FlashRegs& flash_regs() { return single_ahb_flash_regs(); }

} // namespace board::chip::stm32f373
