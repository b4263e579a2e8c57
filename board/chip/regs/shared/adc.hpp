// A successive-approximation ADC as the STM32F1, STM32F2 and STM32F373 lay it
// out: the same registers at the same offsets (their bits differ a little:
// each family's constants are beside its addresses).
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip {

struct AdcRegs {
    Reg32 SR;
    Reg32 CR1;
    Reg32 CR2;
    Reg32 SMPR[2]; // SMPR1 (channels 10-18), SMPR2 (channels 0-9): 3 bits a channel
    Reg32 JOFR[4];
    Reg32 HTR;
    Reg32 LTR;
    Reg32 SQR[3]; // SQR1 (L, SQ13-16), SQR2 (SQ7-12), SQR3 (SQ1-6): 5 bits a place
    Reg32 JSQR;
    Reg32 JDR[4];
    Reg32 DR;
};
static_assert(offsetof(AdcRegs, SQR) == 0x2C && offsetof(AdcRegs, DR) == 0x4C);

inline constexpr std::uint32_t kAdcCr1Scan = 1u << 8;
inline constexpr unsigned kAdcSqr1LShift = 20;

} // namespace board::chip
