// A timer channel driving a pin with pulse-width modulation: the output is
// active for `compare` of every (period + 1) counts of the timer, which
// counts at input clock / (prescaler + 1).
#pragma once
#include <cstdint>

namespace board {

struct PwmConfig {
    std::uint32_t input_clock_hz;
    std::uint16_t prescaler;
    std::uint16_t period;
    std::uint8_t channel; // 1 to 4
    bool active_high;     // PWM mode 1: active while the count is below compare
    bool preload;         // a new compare takes effect at the next update
};

class PwmTimer {
  public:
    void start(const PwmConfig& c) {
        if (c.channel >= 1 && c.channel <= 4 && c.period != 0) do_start(c);
    }
    void set_compare(std::uint8_t channel, std::uint16_t compare) {
        if (channel >= 1 && channel <= 4) do_set_compare(channel, compare);
    }

  protected:
    ~PwmTimer() = default;
    virtual void do_start(const PwmConfig& c) = 0;
    virtual void do_set_compare(std::uint8_t channel, std::uint16_t compare) = 0;
};

} // namespace board
