// The Watchdog seam on the STM32F103's window watchdog: PCLK1 / 4096 / 8 a
// count (910 us at 36 MHz), the window open over the whole count, the
// early-warning interrupt at 0x40. Once started it cannot be stopped; only a
// reset does.
#pragma once
#include "board/watchdog.hpp"
#include "periph/shared/irq_slot.hpp"
#include "regs/stm32f103/wwdg.hpp"

namespace board::chip::stm32f103 {

class WindowWatchdog final : public Watchdog {
  public:
    static constexpr std::uint32_t kPrescalerBits = 3; // WDGTB: / 8

    // `rcc_csr`: RCC_CSR, which holds the reset-cause flags.
    WindowWatchdog(WwdgRegs& regs, Reg32& rcc_csr) : regs_(regs), rcc_csr_(rcc_csr) {}
    // The early-warning vector: clears the flag, then runs the handler.
    void irq();

  private:
    void do_start(std::uint8_t counter) override;
    void do_reload(std::uint8_t counter) override;
    std::uint8_t do_counter() override { return static_cast<std::uint8_t>(regs_.CR & kWwdgCrT); }
    void do_attach_early_warning(IrqHandler h, void* context) override { slot_.attach(h, context); }
    bool do_take_reset_flag() override;

    WwdgRegs& regs_;
    Reg32& rcc_csr_;
    IrqSlot slot_;
};

} // namespace board::chip::stm32f103
