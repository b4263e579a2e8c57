// STM32F103 external interrupt controller and AFIO's line selectors.
#pragma once
#include "regs/shared/exti.hpp"

namespace board::chip::stm32f103 {

inline ExtiRegs& exti() { return block_at<ExtiRegs>(0x40010400); }
inline ExtiSelectRegs& afio() { return block_at<ExtiSelectRegs>(0x40010000); }

} // namespace board::chip::stm32f103
