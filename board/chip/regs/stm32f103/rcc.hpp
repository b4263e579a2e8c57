// STM32F103 reset and clock control and the flash interface's access control.
#pragma once
#include "regs/shared/rcc_single_ahb.hpp"

namespace board::chip::stm32f103 {

using RccRegs = SingleAhbRccRegs;
using FlashRegs = SingleAhbFlashRegs;
namespace rcc = single_ahb_rcc;
// The ADC clock prescaler: APB2 / 6.
inline constexpr std::uint32_t kCfgrAdcpreDiv6 = 2u << 14;
namespace flash = single_ahb_flash;
inline RccRegs& rcc_regs() { return single_ahb_rcc_regs(); }
inline FlashRegs& flash_regs() { return single_ahb_flash_regs(); }

} // namespace board::chip::stm32f103
