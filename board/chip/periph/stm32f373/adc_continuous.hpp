// The ContinuousAdc seam on the STM32F373's ADC1: one channel converting
// continuously with its end-of-conversion interrupt. Every conversion
// interrupts; a read of the data register from a task clears the flag, so
// the interrupt of a result the task has taken finds nothing to do. The
// sample time is the board's.
#pragma once
#include "board/analog.hpp"
#include "periph/shared/irq_slot.hpp"
#include "regs/stm32f373/adc.hpp"

namespace board::chip::stm32f373 {

class ChipContinuousAdc final : public ContinuousAdc {
  public:
    ChipContinuousAdc(AdcRegs& regs, std::uint8_t sample_time)
        : regs_(regs), sample_time_(sample_time) {}
    // The converter's vector: runs the handler on an end of conversion (its
    // read of the data register clears the flag; without a handler the
    // driver reads it).
    void irq();

  private:
    void do_start_continuous(std::uint8_t channel, IrqHandler h, void* context) override;
    std::uint16_t do_read_data() override { return static_cast<std::uint16_t>(regs_.DR); }

    AdcRegs& regs_;
    std::uint8_t sample_time_;
    IrqSlot slot_;
};

} // namespace board::chip::stm32f373
