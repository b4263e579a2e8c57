// STM32F103 USART: the same block as the STM32F2's.
#pragma once
#include "regs/stm32f2/usart.hpp"

namespace board::chip::stm32f103 {

using UsartRegs = stm32f2::UsartRegs;
namespace usart = stm32f2::usart;

} // namespace board::chip::stm32f103
