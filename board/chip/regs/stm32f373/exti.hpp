// STM32F373 external interrupt controller and SYSCFG's line selectors.
#pragma once
#include "regs/shared/exti.hpp"

namespace board::chip::stm32f373 {

inline ExtiRegs& exti() { return block_at<ExtiRegs>(0x40010400); }
inline ExtiSelectRegs& syscfg() { return block_at<ExtiSelectRegs>(0x40010000); }

} // namespace board::chip::stm32f373
