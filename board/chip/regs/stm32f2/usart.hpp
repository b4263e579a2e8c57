// STM32F2 USART and the DMA controller's streams.
#pragma once
#include <cstdint>

namespace board::chip::stm32f2 {

using Reg32 = volatile std::uint32_t;

struct UsartRegs {
    Reg32 SR;  // 0x00
    Reg32 DR;  // 0x04
    Reg32 BRR; // 0x08
    Reg32 CR1; // 0x0C
    Reg32 CR2; // 0x10
    Reg32 CR3; // 0x14
    Reg32 GTPR;
};

namespace usart {
inline constexpr std::uint32_t SR_ORE = 1u << 3, SR_RXNE = 1u << 5, SR_TC = 1u << 6,
                               SR_TXE = 1u << 7;
inline constexpr std::uint32_t CR1_RE = 1u << 2, CR1_TE = 1u << 3, CR1_RXNEIE = 1u << 5,
                               CR1_TXEIE = 1u << 7, CR1_PCE = 1u << 10, CR1_M = 1u << 12,
                               CR1_UE = 1u << 13;
inline constexpr std::uint32_t CR2_STOP_2 = 2u << 12;
inline constexpr std::uint32_t CR3_DMAT = 1u << 7;
} // namespace usart

struct DmaStreamRegs {
    Reg32 CR; // 0x10 + 0x18 x stream
    Reg32 NDTR;
    Reg32 PAR;
    Reg32 M0AR;
    Reg32 M1AR;
    Reg32 FCR;
};

struct DmaRegs {
    Reg32 LISR; // 0x00: streams 0 to 3
    Reg32 HISR; // 0x04: streams 4 to 7
    Reg32 LIFCR;
    Reg32 HIFCR;
    DmaStreamRegs S[8];
};
static_assert(sizeof(DmaRegs) == 0x10 + 8 * 0x18);

namespace dma {
inline constexpr std::uint32_t CR_EN = 1u << 0, CR_DIR_M2P = 1u << 6, CR_MINC = 1u << 10;
constexpr std::uint32_t cr_chsel(unsigned channel) { return channel << 25; }
// Every flag of a stream (FEIF, DMEIF, TEIF, HTIF, TCIF) at its place in
// LISR/HISR and the clear registers.
constexpr std::uint32_t all_flags(unsigned stream) {
    constexpr unsigned kShift[4] = {0, 6, 16, 22};
    return 0x3Du << kShift[stream % 4];
}
} // namespace dma

inline constexpr std::uintptr_t kUsart1 = 0x40011000u, kUsart2 = 0x40004400u, kUsart3 = 0x40004800u,
                                kUart4 = 0x40004C00u, kUart5 = 0x40005000u, kUsart6 = 0x40011400u;
inline constexpr std::uintptr_t kDma1 = 0x40026000u, kDma2 = 0x40026400u;

} // namespace board::chip::stm32f2
