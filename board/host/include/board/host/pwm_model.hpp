// A PWM timer of a host MCU: it keeps what the firmware programmed and
// reports each channel's duty as the output pin would carry it.
#pragma once
#include <array>
#include <cstdint>

#include "board/pwm.hpp"

namespace board::host {

class PwmModel final : public PwmTimer {
  public:
    bool running(std::uint8_t channel) const {
        return channel_ok(channel) && started_[channel - 1];
    }
    const PwmConfig& config() const { return config_; }
    std::uint16_t compare(std::uint8_t channel) const {
        return channel_ok(channel) ? compare_[channel - 1] : 0;
    }
    // Share of each period the pin is active, in percent (0 while stopped).
    double duty_percent(std::uint8_t channel) const;

  private:
    static bool channel_ok(std::uint8_t c) { return c >= 1 && c <= 4; }
    void do_start(const PwmConfig& c) override;
    void do_set_compare(std::uint8_t channel, std::uint16_t compare) override {
        compare_[channel - 1] = compare;
    }

    PwmConfig config_{};
    std::array<bool, 4> started_{};
    std::array<bool, 4> active_high_{}; // each channel keeps the polarity it was started with
    std::array<std::uint16_t, 4> compare_{};
};

} // namespace board::host
