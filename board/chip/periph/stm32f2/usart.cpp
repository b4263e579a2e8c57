#include "periph/stm32f2/usart.hpp"

#include "cortex_m/core_regs.hpp"
#include "cortex_m/cpu.hpp"
#include "periph/stm32f2/clock.hpp"
#include "regs/stm32f2/rcc.hpp"

namespace board::chip::stm32f2 {

const UsartWiring kUsartWiring[6] = {
    {kUsart1, 37, true, rcc::APB2ENR_USART1EN, kDma2, 7, 4},
    {kUsart2, 38, false, rcc::APB1ENR_USART2EN, kDma1, 6, 4},
    {kUsart3, 39, false, rcc::APB1ENR_USART3EN, kDma1, 3, 4},
    {kUart4, 52, false, rcc::APB1ENR_UART4EN, kDma1, 4, 4},
    {kUart5, 53, false, rcc::APB1ENR_UART5EN, kDma1, 7, 4},
    {kUsart6, 71, true, rcc::APB2ENR_USART6EN, kDma2, 6, 5},
};

UsartCore::UsartCore(ChipCtl& kernel, const UsartWiring& wiring)
    : kernel_(kernel), wiring_(wiring) {}

void UsartCore::configure(const UsartConfig& c, std::uint32_t extra_cr3) {
#ifndef QV_CHIP_QEMU
    auto& r = rcc_regs();
    if (wiring_.on_apb2)
        r.APB2ENR = r.APB2ENR | wiring_.clock_enable;
    else
        r.APB1ENR = r.APB1ENR | wiring_.clock_enable;
#endif
    const std::uint32_t bus_hz = wiring_.on_apb2 ? kApb2Hz : kApb1Hz;
    auto& u = regs();
    u.CR1 = 0;
    // Sixteen-fold oversampling: the divider is the bus clock over the rate,
    // its low four bits the fraction.
    u.BRR = (bus_hz + c.baud / 2) / c.baud;
    u.CR2 = c.stop_bits == 2 ? usart::CR2_STOP_2 : 0u;
    u.CR3 = extra_cr3;
    // With parity the frame carries one more bit: M makes room for it.
    const bool nine_bit_frame = c.parity && c.data_bits == 8;
    u.CR1 = usart::CR1_UE | usart::CR1_TE | usart::CR1_RE | usart::CR1_RXNEIE |
            (c.parity ? usart::CR1_PCE : 0u) | (nine_bit_frame ? usart::CR1_M : 0u);
}

void UsartCore::do_attach_irq(IrqHandler h, void* context) {
    {
        cpu::Critical cs;
        handler_ = h;
        context_ = context;
    }
    kernel_.attach_irq(wiring_.irq, &UsartCore::entry, this);
}

void UsartCore::entry(void* self) {
    auto* u = static_cast<UsartCore*>(self);
    u->serve_transmit();
    if (u->handler_ != nullptr) u->handler_(u->context_);
    // An overrun with nothing left to read would interrupt for ever; reading
    // the status and then the data register clears it.
    if ((u->regs().SR & (usart::SR_ORE | usart::SR_RXNE)) == usart::SR_ORE) (void)u->regs().DR;
}

// ---------------------------------------------------------------- DMA transmit

DmaStream UsartDma::stream() const {
    return {*reinterpret_cast<DmaRegs*>(wiring_.dma), wiring_.stream, wiring_.channel};
}

void UsartDma::do_init(const UsartConfig& c) {
    auto& r = rcc_regs();
    r.AHB1ENR = r.AHB1ENR | (wiring_.dma == kDma1 ? rcc::AHB1ENR_DMA1EN : rcc::AHB1ENR_DMA2EN);
    configure(c, usart::CR3_DMAT);
}

void UsartDma::do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) {
    stream().start(kDmaSxcrDirMemToPeriph | kDmaSxcrMinc, &regs().DR, data, length);
}

// ---------------------------------------------------------------- interrupt transmit

void UsartIrqTx::do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) {
    {
        cpu::Critical cs;
        next_ = data;
        remaining_ = length;
        regs().CR1 = regs().CR1 | usart::CR1_TXEIE;
    }
    // The transmit-empty flag is set already: the interrupt starts the chunk.
    nvic().ISPR[wiring_.irq / 32] = 1u << (wiring_.irq % 32);
}

void UsartIrqTx::serve_transmit() {
    auto& u = regs();
    while (remaining_ != 0 && (u.SR & usart::SR_TXE) != 0) {
        u.DR = *next_;
        next_ = next_ + 1;
        remaining_ = static_cast<std::uint16_t>(remaining_ - 1);
    }
    if (remaining_ == 0) u.CR1 = u.CR1 & ~usart::CR1_TXEIE;
}

} // namespace board::chip::stm32f2
