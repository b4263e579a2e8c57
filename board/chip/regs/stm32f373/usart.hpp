// STM32F373 USART: separate receive and transmit data registers, status in
// ISR, flags cleared through ICR.
#pragma once
#include <cstdint>

#include "regs/reg.hpp"

namespace board::chip::stm32f373 {

struct UsartRegs {
    Reg32 CR1;  // 0x00
    Reg32 CR2;  // 0x04
    Reg32 CR3;  // 0x08
    Reg32 BRR;  // 0x0C
    Reg32 GTPR; // 0x10
    Reg32 RTOR; // 0x14
    Reg32 RQR;  // 0x18
    Reg32 ISR;  // 0x1C
    Reg32 ICR;  // 0x20
    Reg32 RDR;  // 0x24
    Reg32 TDR;  // 0x28
};
static_assert(sizeof(UsartRegs) == 0x2C);

namespace usart {
inline constexpr std::uint32_t CR1_UE = 1u << 0, CR1_RE = 1u << 2, CR1_TE = 1u << 3,
                               CR1_RXNEIE = 1u << 5, CR1_PCE = 1u << 10, CR1_M = 1u << 12;
inline constexpr std::uint32_t CR2_STOP_2 = 2u << 12;
inline constexpr std::uint32_t CR3_DMAT = 1u << 7;
inline constexpr std::uint32_t ISR_ORE = 1u << 3, ISR_RXNE = 1u << 5;
inline constexpr std::uint32_t ICR_ORECF = 1u << 3;
} // namespace usart

} // namespace board::chip::stm32f373
