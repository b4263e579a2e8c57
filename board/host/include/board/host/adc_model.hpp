// An ADC converting continuously by circular DMA: the buffer the firmware
// gave always holds the latest conversion of every input.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "board/periph.hpp"

namespace board::host {

class AdcModel final : public Adc {
  public:
    static constexpr std::size_t kInputs = 16;
    // The value an input converts to (12 bits).
    void set_input(std::size_t channel, std::uint16_t value) {
        if (channel >= kInputs) return;
        inputs_[channel] = static_cast<std::uint16_t>(value & 0x0FFF);
        publish();
    }
    std::uint16_t input(std::size_t channel) const {
        return channel < kInputs ? inputs_[channel] : 0;
    }
    bool running() const { return buffer_ != nullptr; }

  private:
    void do_start_circular(std::uint16_t* buffer, std::size_t channels) override {
        buffer_ = buffer;
        channels_ = channels < kInputs ? channels : kInputs;
        publish();
    }
    void publish() {
        for (std::size_t i = 0; buffer_ != nullptr && i < channels_; ++i) buffer_[i] = inputs_[i];
    }

    std::array<std::uint16_t, kInputs> inputs_{};
    std::uint16_t* buffer_ = nullptr;
    std::size_t channels_ = 0;
};

} // namespace board::host
