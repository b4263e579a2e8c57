// The Sdadc seam on an STM32F373 sigma-delta converter: every channel on
// configuration 0 (differential, gain 1, common mode VSSA), the injected
// group and the regular channel each delivering by circular DMA. The
// reference voltage is set through SDADC1 for all three converters, so only
// SDADC1's driver sets it. The converter's analogue supply is switched on
// in PWR_CR before it is enabled; its clock and prescaler are the board's.
#pragma once
#include "board/analog.hpp"
#include "periph/shared/dma_channel.hpp"
#include "regs/stm32f373/pwr.hpp"
#include "regs/stm32f373/sdadc.hpp"

namespace board::chip::stm32f373 {

class DmaSdadc final : public Sdadc {
  public:
    // `converter`: 1 to 3, whose supply bit in `pwr_cr` (PWR_CR) is switched.
    DmaSdadc(SdadcRegs& regs, DmaChannel dma, bool sets_reference, Reg32& pwr_cr,
             unsigned converter)
        : regs_(regs), dma_(dma), sets_reference_(sets_reference), pwr_cr_(pwr_cr),
          supply_(pwr_cr_sdadc_enable(converter)) {}

  private:
    void do_init_and_calibrate() override;
    void do_set_injected_dma(std::int16_t* buffer, std::uint8_t first_channel,
                             std::size_t count) override;
    void do_start_injected() override;
    void do_start_regular_continuous(std::int16_t* result, std::uint8_t channel) override;
    void enter_init();
    void leave_init();
    void calibrate();

    SdadcRegs& regs_;
    DmaChannel dma_;
    bool sets_reference_;
    Reg32& pwr_cr_;
    std::uint32_t supply_;
};

} // namespace board::chip::stm32f373
