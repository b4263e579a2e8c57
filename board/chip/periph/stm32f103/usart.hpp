// The USARTs of the STM32F103 (pod5x's link is USART1).
#pragma once
#include "periph/shared/usart_channel_dma.hpp"
#include "regs/stm32f103/usart.hpp"

namespace board::chip::stm32f103 {

struct UsartLayout {
    using Regs = UsartRegs;
    static constexpr std::uint32_t kUe = usart::CR1_UE, kTe = usart::CR1_TE, kRe = usart::CR1_RE,
                                   kRxneie = usart::CR1_RXNEIE, kPce = usart::CR1_PCE,
                                   kM = usart::CR1_M, kStop2 = usart::CR2_STOP_2,
                                   kDmat = usart::CR3_DMAT;
    static bool rx_not_empty(Regs& u) { return (u.SR & usart::SR_RXNE) != 0; }
    static std::uint8_t read(Regs& u) { return static_cast<std::uint8_t>(u.DR); }
    static volatile const void* tx_data(Regs& u) { return &u.DR; }
    // Reading the status, then the data register clears an overrun.
    static void clear_overrun(Regs& u) {
        if ((u.SR & (usart::SR_ORE | usart::SR_RXNE)) == usart::SR_ORE) (void)u.DR;
    }
};

using Usart = ChannelDmaUsart<UsartLayout>;

} // namespace board::chip::stm32f103
