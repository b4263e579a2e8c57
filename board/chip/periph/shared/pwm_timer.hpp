// The PwmTimer seam on a general-purpose timer: PWM mode 1 on the channel's
// output compare, polarity by `active_high`, compare preload by `preload`.
// Starting one channel leaves the timer's other channels as they are, so an
// image may start them one after the other on the same time base.
#pragma once
#include "board/pwm.hpp"
#include "regs/shared/timer.hpp"

namespace board::chip {

class ChipPwmTimer final : public PwmTimer {
  public:
    explicit ChipPwmTimer(TimerRegs& regs) : regs_(regs) {}

  private:
    void do_start(const PwmConfig& c) override;
    void do_set_compare(std::uint8_t channel, std::uint16_t compare) override {
        regs_.CCR[channel - 1] = compare;
    }

    TimerRegs& regs_;
};

} // namespace board::chip
