// STM32F2 general-purpose timers on APB1.
#pragma once
#include "regs/shared/timer.hpp"

namespace board::chip::stm32f2 {

inline TimerRegs& tim2() { return block_at<TimerRegs>(0x40000000); }
inline TimerRegs& tim3() { return block_at<TimerRegs>(0x40000400); }
inline TimerRegs& tim4() { return block_at<TimerRegs>(0x40000800); }

} // namespace board::chip::stm32f2
