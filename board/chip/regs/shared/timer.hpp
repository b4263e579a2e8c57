// A general-purpose timer (TIM2 to TIM5 class) as the STM32F1 and STM32F2
// have it: the same registers at the same offsets up to the fourth compare.
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip {

struct TimerRegs {
    Reg32 CR1;
    Reg32 CR2;
    Reg32 SMCR;
    Reg32 DIER;
    Reg32 SR;
    Reg32 EGR;
    Reg32 CCMR[2]; // CCMR1 (channels 1, 2), CCMR2 (channels 3, 4)
    Reg32 CCER;
    Reg32 CNT;
    Reg32 PSC;
    Reg32 ARR;
    Reg32 RCR;
    Reg32 CCR[4];
    Reg32 BDTR;
    Reg32 DCR;
    Reg32 DMAR;
};
static_assert(offsetof(TimerRegs, CCER) == 0x20 && offsetof(TimerRegs, ARR) == 0x2C &&
              offsetof(TimerRegs, CCR) == 0x34 && offsetof(TimerRegs, DMAR) == 0x4C);

inline constexpr std::uint32_t kTimCr1Cen = 1u << 0;
inline constexpr std::uint32_t kTimCr1Arpe = 1u << 7;
inline constexpr std::uint32_t kTimDierUie = 1u << 0;
inline constexpr std::uint32_t kTimSrUif = 1u << 0;
inline constexpr std::uint32_t kTimEgrUg = 1u << 0;
inline constexpr std::uint32_t kTimDierCc1ie = 1u << 1;
inline constexpr std::uint32_t kTimSrCc1if = 1u << 1;
// CR2: the master mode sending the update event out as trigger output.
inline constexpr std::uint32_t kTimCr2MmsUpdate = 0b010u << 4;
// SMCR: the trigger selection and slave mode external clock 1 (the counter
// counts rising edges of the selected trigger).
inline constexpr unsigned kTimSmcrTsShift = 4;
inline constexpr std::uint32_t kTimSmcrSmsExternalClock = 0b111u;
// Output compare fields of one channel in its CCMR half (8 bits a channel).
inline constexpr std::uint32_t kTimOcPreload = 1u << 3;  // OCxPE
inline constexpr std::uint32_t kTimOcPwm1 = 0b110u << 4; // OCxM = PWM mode 1
inline constexpr std::uint32_t kTimOcFieldMask = 0xFFu;
// CCER: 4 bits a channel.
inline constexpr std::uint32_t kTimCcerEnable = 1u << 0;    // CCxE
inline constexpr std::uint32_t kTimCcerActiveLow = 1u << 1; // CCxP

} // namespace board::chip
