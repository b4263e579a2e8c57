// STM32F2 external interrupt controller and SYSCFG's line selectors.
#pragma once
#include "regs/shared/exti.hpp"

namespace board::chip::stm32f2 {

inline ExtiRegs& exti() { return block_at<ExtiRegs>(0x40013C00); }
inline ExtiSelectRegs& syscfg() { return block_at<ExtiSelectRegs>(0x40013800); }

} // namespace board::chip::stm32f2
