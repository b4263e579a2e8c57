// STM32F103 reset and clock control and the flash interface's access control.
#pragma once
#include <cstdint>

namespace board::chip::stm32f103 {

using Reg32 = volatile std::uint32_t;

struct RccRegs {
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
};
static_assert(sizeof(RccRegs) == 0x28);

namespace rcc {
inline constexpr std::uint32_t CR_HSEON = 1u << 16, CR_HSERDY = 1u << 17;
inline constexpr std::uint32_t CR_PLLON = 1u << 24, CR_PLLRDY = 1u << 25;
inline constexpr std::uint32_t CFGR_SW_PLL = 2u, CFGR_SWS_MASK = 3u << 2, CFGR_SWS_PLL = 2u << 2;
inline constexpr std::uint32_t CFGR_PPRE1_DIV2 = 4u << 8;
inline constexpr std::uint32_t CFGR_ADCPRE_DIV6 = 2u << 14;
inline constexpr std::uint32_t CFGR_PLLSRC_HSE = 1u << 16;
constexpr std::uint32_t cfgr_pllmul(unsigned times) { return (times - 2u) << 18; }
} // namespace rcc

struct FlashRegs {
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

namespace flash {
inline constexpr std::uint32_t ACR_PRFTBE = 1u << 4;
} // namespace flash

inline RccRegs& rcc_regs() { return *reinterpret_cast<RccRegs*>(0x40021000u); }
inline FlashRegs& flash_regs() { return *reinterpret_cast<FlashRegs*>(0x40022000u); }

} // namespace board::chip::stm32f103
