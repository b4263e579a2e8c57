// STM32F2 reset and clock control and the flash interface's access control.
#pragma once
#include <cstdint>

namespace board::chip::stm32f2 {

using Reg32 = volatile std::uint32_t;

struct RccRegs {
    Reg32 CR;       // 0x00
    Reg32 PLLCFGR;  // 0x04
    Reg32 CFGR;     // 0x08
    Reg32 CIR;      // 0x0C
    Reg32 AHB1RSTR; // 0x10
    Reg32 AHB2RSTR;
    Reg32 AHB3RSTR;
    std::uint32_t reserved0;
    Reg32 APB1RSTR; // 0x20
    Reg32 APB2RSTR;
    std::uint32_t reserved1[2];
    Reg32 AHB1ENR; // 0x30
    Reg32 AHB2ENR;
    Reg32 AHB3ENR;
    std::uint32_t reserved2;
    Reg32 APB1ENR; // 0x40
    Reg32 APB2ENR;
    std::uint32_t reserved3[2];
    Reg32 AHB1LPENR; // 0x50
    Reg32 AHB2LPENR;
    Reg32 AHB3LPENR;
    std::uint32_t reserved4;
    Reg32 APB1LPENR; // 0x60
    Reg32 APB2LPENR;
    std::uint32_t reserved5[2];
    Reg32 BDCR; // 0x70
    Reg32 CSR;
    std::uint32_t reserved6[2];
    Reg32 SSCGR; // 0x80
    Reg32 PLLI2SCFGR;
};
static_assert(sizeof(RccRegs) == 0x88);

namespace rcc {
inline constexpr std::uint32_t CR_HSEON = 1u << 16, CR_HSERDY = 1u << 17;
inline constexpr std::uint32_t CR_PLLON = 1u << 24, CR_PLLRDY = 1u << 25;
inline constexpr std::uint32_t PLLCFGR_PLLSRC_HSE = 1u << 22;
constexpr std::uint32_t pllcfgr(unsigned m, unsigned n, unsigned p, unsigned q) {
    return m | (n << 6) | (((p / 2) - 1) << 16) | (q << 24);
}
inline constexpr std::uint32_t CFGR_SW_PLL = 2u, CFGR_SWS_MASK = 3u << 2, CFGR_SWS_PLL = 2u << 2;
inline constexpr std::uint32_t CFGR_PPRE1_DIV4 = 5u << 10, CFGR_PPRE2_DIV2 = 4u << 13;
inline constexpr std::uint32_t AHB1ENR_DMA1EN = 1u << 21, AHB1ENR_DMA2EN = 1u << 22,
                               AHB1ENR_OTGHSEN = 1u << 29;
// MCO1 source (bits 22:21, HSE = 2) and prescaler (bits 26:24, 0 = undivided).
inline constexpr std::uint32_t CFGR_MCO1_MASK = 3u << 21 | 7u << 24, CFGR_MCO1_HSE = 2u << 21;
inline constexpr std::uint32_t APB1ENR_USART2EN = 1u << 17, APB1ENR_USART3EN = 1u << 18,
                               APB1ENR_UART4EN = 1u << 19, APB1ENR_UART5EN = 1u << 20;
inline constexpr std::uint32_t APB2ENR_USART1EN = 1u << 4, APB2ENR_USART6EN = 1u << 5;
} // namespace rcc

struct FlashRegs {
    Reg32 ACR; // 0x00
    Reg32 KEYR;
    Reg32 OPTKEYR;
    Reg32 SR;
    Reg32 CR;
    Reg32 OPTCR;
};

namespace flash {
inline constexpr std::uint32_t ACR_PRFTEN = 1u << 8, ACR_ICEN = 1u << 9, ACR_DCEN = 1u << 10;
} // namespace flash

inline RccRegs& rcc_regs() { return *reinterpret_cast<RccRegs*>(0x40023800u); }
inline FlashRegs& flash_regs() { return *reinterpret_cast<FlashRegs*>(0x40023C00u); }

} // namespace board::chip::stm32f2
