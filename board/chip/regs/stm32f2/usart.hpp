// STM32F2 USART (the DMA controllers are in dma.hpp).
#pragma once
#include <cstdint>

#include "regs/stm32f2/dma.hpp"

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

inline constexpr std::uintptr_t kUsart1 = 0x40011000u, kUsart2 = 0x40004400u, kUsart3 = 0x40004800u,
                                kUart4 = 0x40004C00u, kUart5 = 0x40005000u, kUsart6 = 0x40011400u;

} // namespace board::chip::stm32f2
