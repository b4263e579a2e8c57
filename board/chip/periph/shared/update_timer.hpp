// The Timer seam on a general-purpose timer counting up with its update
// interrupt. The period goes to the auto-reload register as it is (the
// counter runs 0 to period) and without preload, so a new period takes effect
// at once. The input clock is the chip's; the argument exists for the host
// model. A chip delivers every update interrupt: the withholding hooks keep
// the seam's do-nothing defaults.
#pragma once
#include "board/periph.hpp"
#include "periph/shared/irq_slot.hpp"
#include "regs/shared/timer.hpp"

namespace board::chip {

class UpdateTimer final : public Timer {
  public:
    explicit UpdateTimer(TimerRegs& regs) : regs_(regs) {}
    // The timer's vector: clears the update flag, then runs the handler.
    void irq();

  private:
    void do_start(std::uint32_t input_clock_hz, std::uint16_t prescaler,
                  std::uint16_t period) override;
    void do_set_period(std::uint16_t period) override { regs_.ARR = period; }
    void do_attach_irq(IrqHandler h, void* context) override { slot_.attach(h, context); }

    TimerRegs& regs_;
    IrqSlot slot_;
};

} // namespace board::chip
