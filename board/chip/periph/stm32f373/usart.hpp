// The USARTs of the STM32F373 (the backend module's link is USART1).
#pragma once
#include "periph/shared/usart_channel_dma.hpp"
#include "regs/stm32f373/usart.hpp"

namespace board::chip::stm32f373 {

struct UsartLayout {
    using Regs = UsartRegs;
    static constexpr std::uint32_t kUe = usart::CR1_UE, kTe = usart::CR1_TE, kRe = usart::CR1_RE,
                                   kRxneie = usart::CR1_RXNEIE, kPce = usart::CR1_PCE,
                                   kM = usart::CR1_M, kStop2 = usart::CR2_STOP_2,
                                   kDmat = usart::CR3_DMAT;
    static bool rx_not_empty(Regs& u) { return (u.ISR & usart::ISR_RXNE) != 0; }
    static std::uint8_t read(Regs& u) { return static_cast<std::uint8_t>(u.RDR); }
    static volatile const void* tx_data(Regs& u) { return &u.TDR; }
    static void clear_overrun(Regs& u) {
        if (u.ISR & usart::ISR_ORE) u.ICR = usart::ICR_ORECF;
    }
};

using Usart = ChannelDmaUsart<UsartLayout>;

} // namespace board::chip::stm32f373
