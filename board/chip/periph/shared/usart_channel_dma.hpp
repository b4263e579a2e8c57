// The USARTs of the chips whose DMA controller has fixed request channels
// (STM32F103, STM32F373): reception by interrupt, transmission by the
// USART's transmit channel. USART1 to USART3 sit at the same addresses, on
// the same interrupts and DMA1 channels on both; the register layout is the
// family's (`Layout`: how to configure, read and clear).
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "cortex_m/cpu.hpp"
#include "cortex_m/ctl_chip.hpp"
#include "periph/shared/dma_channel.hpp"

namespace board::chip {

// Where one of USART1 to USART3 sits on both families.
struct ChannelUsartWiring {
    std::uintptr_t base;
    int irq;
    bool on_apb2;
    std::uint32_t clock_enable; // its bit in APB1ENR or APB2ENR
    std::uint8_t tx_channel;    // of DMA1
};
inline constexpr std::uintptr_t kChannelDma1 = 0x40020000u;
inline constexpr ChannelUsartWiring kChannelUsartWiring[3] = {
    {0x40013800u, 37, true, 1u << 14, 4},
    {0x40004400u, 38, false, 1u << 17, 7},
    {0x40004800u, 39, false, 1u << 18, 2},
};

template <class Layout>
class ChannelDmaUsart final : public board::Usart {
  public:
    using Regs = typename Layout::Regs;
    // `bus_hz` is the clock of the bus the USART sits on, set by the board.
    ChannelDmaUsart(ChipCtl& kernel, const ChannelUsartWiring& wiring, std::uint32_t bus_hz)
        : kernel_(kernel), wiring_(wiring),
          bus_hz_(bus_hz), tx_{*reinterpret_cast<DmaRegs*>(kChannelDma1), wiring.tx_channel} {}

  private:
    Regs& regs() const { return *reinterpret_cast<Regs*>(wiring_.base); }
    void do_init(const UsartConfig& c) override {
        auto& r = *reinterpret_cast<RccEnables*>(kRccBase + 0x14);
        r.AHBENR = r.AHBENR | kDma1Enable;
        if (wiring_.on_apb2)
            r.APB2ENR = r.APB2ENR | wiring_.clock_enable;
        else
            r.APB1ENR = r.APB1ENR | wiring_.clock_enable;
        Regs& u = regs();
        u.CR1 = 0;
        // Sixteen-fold oversampling: the divider is the bus clock over the rate.
        u.BRR = (bus_hz_ + c.baud / 2) / c.baud;
        u.CR2 = c.stop_bits == 2 ? Layout::kStop2 : 0u;
        u.CR3 = Layout::kDmat;
        // With parity the frame carries one more bit: M makes room for it.
        const bool nine_bit_frame = c.parity && c.data_bits == 8;
        u.CR1 = Layout::kUe | Layout::kTe | Layout::kRe | Layout::kRxneie |
                (c.parity ? Layout::kPce : 0u) | (nine_bit_frame ? Layout::kM : 0u);
    }
    void do_attach_irq(IrqHandler h, void* context) override {
        {
            cpu::Critical cs;
            handler_ = h;
            context_ = context;
        }
        kernel_.attach_irq(wiring_.irq, &ChannelDmaUsart::entry, this);
    }
    bool do_rx_not_empty() override { return Layout::rx_not_empty(regs()); }
    std::uint8_t do_read_data() override { return Layout::read(regs()); }
    bool do_dma_tx_enabled() override {
        return (tx_.regs().CCR & kDmaCcrEn) != 0 && tx_.regs().CNDTR != 0;
    }
    void do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) override {
        DmaChannelRegs& c = tx_.regs();
        c.CCR = 0;
        tx_.dma.IFCR = kDmaIfcrAll << (4u * (tx_.channel - 1u));
        c.CPAR =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Layout::tx_data(regs())));
        c.CMAR = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
        c.CNDTR = length;
        c.CCR = kDmaCcrMinc | kDmaCcrDirFromMemory;
        c.CCR = kDmaCcrMinc | kDmaCcrDirFromMemory | kDmaCcrEn;
    }
    static void entry(void* self) {
        auto* u = static_cast<ChannelDmaUsart*>(self);
        if (u->handler_ != nullptr) u->handler_(u->context_);
        // An overrun with nothing left to read would interrupt for ever.
        Layout::clear_overrun(u->regs());
    }

    static constexpr std::uint32_t kDmaCcrDirFromMemory = 1u << 4;
    // The clock enables of both families' RCC, AHBENR at 0x14.
    struct RccEnables {
        Reg32 AHBENR, APB2ENR, APB1ENR;
    };
    static constexpr std::uintptr_t kRccBase = 0x40021000u;
    static constexpr std::uint32_t kDma1Enable = 1u << 0;

    ChipCtl& kernel_;
    const ChannelUsartWiring& wiring_;
    std::uint32_t bus_hz_;
    DmaChannel tx_;
    IrqHandler handler_ = nullptr;
    void* context_ = nullptr;
};

} // namespace board::chip
