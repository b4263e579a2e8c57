// STM32F373 DAC blocks (DAC1 with two channels, DAC2 with one).
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip::stm32f373 {

struct DacRegs {
    Reg32 CR; // channel 1 in bits 0-15, channel 2 in bits 16-31
    Reg32 SWTRIGR;
    Reg32 DHR12R1;
    Reg32 DHR12L1;
    Reg32 DHR8R1;
    Reg32 DHR12R2;
    Reg32 DHR12L2;
    Reg32 DHR8R2;
    Reg32 DHR12RD;
    Reg32 DHR12LD;
    Reg32 DHR8RD;
    Reg32 DOR1;
    Reg32 DOR2;
    Reg32 SR;
};
static_assert(offsetof(DacRegs, DHR12R2) == 0x14 && offsetof(DacRegs, SR) == 0x34);

inline constexpr std::uint32_t kDacCrEn = 1u << 0;      // ENx
inline constexpr std::uint32_t kDacCrTen = 1u << 2;     // TENx
inline constexpr std::uint32_t kDacCrWave = 0b11u << 6; // WAVEx
inline constexpr unsigned kDacChannel2Shift = 16;

inline DacRegs& dac1() { return block_at<DacRegs>(0x40007400); }
inline DacRegs& dac2() { return block_at<DacRegs>(0x40009800); }

} // namespace board::chip::stm32f373
