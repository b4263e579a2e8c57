// The Timer seam on two general-purpose timers: the time base counts up to
// the period and sends its update event out as its trigger output; the
// counter, a 32-bit timer in external clock mode 1 on that trigger, counts
// the update events and interrupts on its first compare channel. The period
// goes to the time base's auto-reload register as it is (the counter runs 0
// to period) and without preload, so a new period takes effect at once. The
// input clock is the chip's; the argument exists for the host model.
#pragma once
#include "board/periph.hpp"
#include "periph/shared/irq_slot.hpp"
#include "regs/shared/timer.hpp"

namespace board::chip {

class UpdateTimer final : public Timer {
  public:
    // `trigger` selects the time base among the counter's internal triggers.
    UpdateTimer(TimerRegs& base, TimerRegs& counter, std::uint32_t trigger)
        : base_(base), counter_(counter), trigger_(trigger) {}
    // The counter's vector: clears the compare flag, then runs the handler.
    void irq();

  private:
    void do_start(std::uint32_t input_clock_hz, std::uint16_t prescaler,
                  std::uint16_t period) override;
    void do_set_period(std::uint16_t period) override { base_.ARR = period; }
    void do_attach_irq(IrqHandler h, void* context) override { slot_.attach(h, context); }
    std::uint32_t do_update_count() override { return counter_.CNT; }
    void do_interrupt_at(std::uint32_t count) override;
    void do_interrupt_off() override { counter_.DIER = 0; }

    TimerRegs& base_;
    TimerRegs& counter_;
    std::uint32_t trigger_;
    IrqSlot slot_;
};

} // namespace board::chip
