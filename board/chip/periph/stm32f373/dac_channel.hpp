// The Dac seam on one STM32F373 DAC channel: output buffer on, no trigger,
// no wave generation; a write reaches the output at once.
#pragma once
#include "board/analog.hpp"
#include "regs/stm32f373/dac.hpp"

namespace board::chip::stm32f373 {

class DacChannel final : public Dac {
  public:
    DacChannel(DacRegs& regs, std::uint8_t channel) : regs_(regs), channel_(channel) {}

  private:
    void do_enable() override;
    void do_write(std::uint16_t code) override;

    DacRegs& regs_;
    std::uint8_t channel_; // 1 or 2
};

} // namespace board::chip::stm32f373
