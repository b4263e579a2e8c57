// The USARTs of an STM32F2: reception by interrupt, transmission by a DMA
// stream (UsartDma) or, where the DMA controller is missing, by the
// transmit-empty interrupt (UsartIrqTx, the emulated netduino2's).
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "cortex_m/ctl_chip.hpp"
#include "periph/stm32f2/dma_stream.hpp"
#include "regs/stm32f2/usart.hpp"

namespace board::chip::stm32f2 {

// Where a USART sits: its registers, interrupt, bus clock and transmit stream.
struct UsartWiring {
    std::uintptr_t base;
    int irq;
    bool on_apb2;
    std::uint32_t clock_enable; // its bit in APB1ENR or APB2ENR
    std::uintptr_t dma;
    std::uint8_t stream;
    std::uint8_t channel;
};

// USART1, USART2, USART3, UART4, UART5, USART6.
extern const UsartWiring kUsartWiring[6];

class UsartCore : public board::Usart {
  protected:
    UsartCore(ChipCtl& kernel, const UsartWiring& wiring);
    ~UsartCore() = default;
    UsartRegs& regs() const { return *reinterpret_cast<UsartRegs*>(wiring_.base); }
    void configure(const UsartConfig& c, std::uint32_t extra_cr3);
    void do_attach_irq(IrqHandler h, void* context) override;
    bool do_rx_not_empty() override { return (regs().SR & usart::SR_RXNE) != 0; }
    std::uint8_t do_read_data() override { return static_cast<std::uint8_t>(regs().DR); }
    // Transmit work the interrupt does before the image's handler.
    virtual void serve_transmit() {}

    ChipCtl& kernel_;
    const UsartWiring& wiring_;

  private:
    static void entry(void* self);
    IrqHandler handler_ = nullptr;
    void* context_ = nullptr;
};

class UsartDma final : public UsartCore {
  public:
    UsartDma(ChipCtl& kernel, const UsartWiring& wiring) : UsartCore(kernel, wiring) {}

  private:
    DmaStream stream() const;
    void do_init(const UsartConfig& c) override;
    bool do_dma_tx_enabled() override { return stream().enabled(); }
    void do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) override;
};

class UsartIrqTx final : public UsartCore {
  public:
    UsartIrqTx(ChipCtl& kernel, const UsartWiring& wiring) : UsartCore(kernel, wiring) {}

  private:
    void do_init(const UsartConfig& c) override { configure(c, 0); }
    bool do_dma_tx_enabled() override { return remaining_ != 0; }
    void do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) override;
    void serve_transmit() override;

    const std::uint8_t* volatile next_ = nullptr;
    volatile std::uint16_t remaining_ = 0;
};

} // namespace board::chip::stm32f2
