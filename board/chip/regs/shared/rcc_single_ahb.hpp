// Reset and clock control and the flash interface's access control of the
// chips with one AHB bus (STM32F103, STM32F373): the same block and bits up
// to CSR; the STM32F373 adds AHBRSTR, CFGR2 and CFGR3 (reserved words on the
// STM32F103, never touched there).
#pragma once
#include <cstdint>

#include "regs/reg.hpp"

namespace board::chip {

struct SingleAhbRccRegs {
    Reg32 CR;       // 0x00
    Reg32 CFGR;     // 0x04
    Reg32 CIR;      // 0x08
    Reg32 APB2RSTR; // 0x0C
    Reg32 APB1RSTR; // 0x10
    Reg32 AHBENR;   // 0x14
    Reg32 APB2ENR;  // 0x18
    Reg32 APB1ENR;  // 0x1C
    Reg32 BDCR;     // 0x20
    Reg32 CSR;      // 0x24
    Reg32 AHBRSTR;  // 0x28, STM32F373
    Reg32 CFGR2;    // 0x2C, STM32F373
    Reg32 CFGR3;    // 0x30, STM32F373
};
static_assert(sizeof(SingleAhbRccRegs) == 0x34);

namespace single_ahb_rcc {
inline constexpr std::uint32_t CR_HSEON = 1u << 16, CR_HSERDY = 1u << 17;
inline constexpr std::uint32_t CR_PLLON = 1u << 24, CR_PLLRDY = 1u << 25;
inline constexpr std::uint32_t CFGR_SW_PLL = 2u, CFGR_SWS_MASK = 3u << 2, CFGR_SWS_PLL = 2u << 2;
inline constexpr std::uint32_t CFGR_PPRE1_DIV2 = 4u << 8;
inline constexpr std::uint32_t CFGR_PLLSRC_HSE = 1u << 16;
constexpr std::uint32_t cfgr_pllmul(unsigned times) { return (times - 2u) << 18; }
} // namespace single_ahb_rcc

struct SingleAhbFlashRegs {
    Reg32 ACR; // 0x00
    Reg32 KEYR;
    Reg32 OPTKEYR;
    Reg32 SR;
    Reg32 CR;
    Reg32 AR;
    std::uint32_t reserved;
    Reg32 OBR;
    Reg32 WRPR;
};

namespace single_ahb_flash {
inline constexpr std::uint32_t ACR_PRFTBE = 1u << 4;
} // namespace single_ahb_flash

inline SingleAhbRccRegs& single_ahb_rcc_regs() { return block_at<SingleAhbRccRegs>(0x40021000u); }
inline SingleAhbFlashRegs& single_ahb_flash_regs() {
    return block_at<SingleAhbFlashRegs>(0x40022000u);
}

} // namespace board::chip
