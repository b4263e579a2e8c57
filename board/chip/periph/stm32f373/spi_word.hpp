// The SpiWord seam on an STM32F373 SPI master sending 16-bit frames on its
// one data line (bidirectional mode, output only), chip select by software.
#pragma once
#include "board/spi_word.hpp"
#include "regs/stm32f373/spi.hpp"

namespace board::chip::stm32f373 {

class TxOnlySpi final : public SpiWord {
  public:
    explicit TxOnlySpi(SpiRegs& regs) : regs_(regs) {}

  private:
    void do_init(const SpiWordConfig& c) override;
    void do_write(std::uint16_t word) override;
    bool do_busy() override;

    SpiRegs& regs_;
};

} // namespace board::chip::stm32f373
