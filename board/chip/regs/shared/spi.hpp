// The SPI block of the STM32F1, STM32F2 and STM32F373 (without its I2S
// part): the same registers and control bits; the frame size is DFF in CR1
// on the older parts, DS in CR2 on the STM32F373. The data register is
// reached 16 bits wide, which every family takes and which on the STM32F373
// makes one access one frame.
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip {

struct SpiRegs {
    Reg32 CR1;
    Reg32 CR2;
    Reg32 SR;
    Reg16 DR;
    std::uint16_t reserved;
    Reg32 CRCPR;
    Reg32 RXCRCR;
    Reg32 TXCRCR;
    Reg32 I2SCFGR;
    Reg32 I2SPR;
};
static_assert(offsetof(SpiRegs, DR) == 0x0C && offsetof(SpiRegs, I2SPR) == 0x20);

inline constexpr std::uint32_t kSpiCr1Cpha = 1u << 0;
inline constexpr std::uint32_t kSpiCr1Cpol = 1u << 1;
inline constexpr std::uint32_t kSpiCr1Mstr = 1u << 2;
inline constexpr unsigned kSpiCr1BrShift = 3; // BR[2:0]: f_PCLK / 2^(BR + 1)
inline constexpr std::uint32_t kSpiCr1Spe = 1u << 6;
inline constexpr std::uint32_t kSpiCr1Lsbfirst = 1u << 7;
inline constexpr std::uint32_t kSpiCr1Ssi = 1u << 8;
inline constexpr std::uint32_t kSpiCr1Ssm = 1u << 9;
inline constexpr std::uint32_t kSpiCr1Bidioe = 1u << 14;
inline constexpr std::uint32_t kSpiCr1Bidimode = 1u << 15;
inline constexpr std::uint32_t kSpiCr2Rxdmaen = 1u << 0;
inline constexpr std::uint32_t kSpiCr2Txdmaen = 1u << 1;
inline constexpr std::uint32_t kSpiSrRxne = 1u << 0;
inline constexpr std::uint32_t kSpiSrTxe = 1u << 1;
inline constexpr std::uint32_t kSpiSrBsy = 1u << 7;

} // namespace board::chip
