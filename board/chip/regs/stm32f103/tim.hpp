// STM32F103 general-purpose timers on APB1.
#pragma once
#include "regs/shared/timer.hpp"

namespace board::chip::stm32f103 {

inline TimerRegs& tim3() { return block_at<TimerRegs>(0x40000400); }

} // namespace board::chip::stm32f103
