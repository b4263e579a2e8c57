// The Adc seam on an STM32F2 ADC scanning a fixed list of channels
// continuously into the image's buffer by circular DMA. The list, the
// resolution and the sample time are the board's.
#pragma once
#include <cstdint>
#include <span>

#include "board/periph.hpp"
#include "periph/stm32f2/dma_stream.hpp"
#include "regs/stm32f2/adc.hpp"

namespace board::chip::stm32f2 {

enum class AdcResolution : std::uint8_t { bits12 = 0, bits10 = 1, bits8 = 2, bits6 = 3 };

struct AdcScanSetup {
    std::span<const std::uint8_t> channels; // in conversion order, at most 16
    AdcResolution resolution;
    std::uint8_t sample_time; // SMPx code, the same for every channel
};

class ScanAdc final : public Adc {
  public:
    ScanAdc(AdcRegs& regs, const AdcScanSetup& setup, DmaStream dma)
        : regs_(regs), setup_(setup), dma_(dma) {}

  private:
    void do_start_circular(std::uint16_t* buffer, std::size_t channels) override;
    void write_sequence(std::size_t count);

    AdcRegs& regs_;
    AdcScanSetup setup_;
    DmaStream dma_;
};

} // namespace board::chip::stm32f2
