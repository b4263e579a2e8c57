// STM32F2 general-purpose timers on APB1.
#pragma once
#include "regs/shared/timer.hpp"

namespace board::chip::stm32f2 {

inline TimerRegs& tim2() { return block_at<TimerRegs>(0x40000000); }
inline TimerRegs& tim3() { return block_at<TimerRegs>(0x40000400); }
inline TimerRegs& tim4() { return block_at<TimerRegs>(0x40000800); }
inline TimerRegs& tim5() { return block_at<TimerRegs>(0x40000C00); }
// TIM5's internal trigger inputs: ITR2 is TIM4's trigger output.
inline constexpr std::uint32_t kTim5TriggerTim4 = 2;

} // namespace board::chip::stm32f2
