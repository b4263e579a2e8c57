/*
 * Keeps the last PWM configuration and each channel's polarity, and works out the active share of
 * the period from the compare value.
 */
#include "board/host/pwm_model.hpp"

namespace board::host {

void PwmModel::do_start(const PwmConfig& c) {
    config_ = c;
    started_[c.channel - 1] = true;
    active_high_[c.channel - 1] = c.active_high;
}

double PwmModel::duty_percent(std::uint8_t channel) const {
    if (!running(channel)) return 0.0;
    const double counts = static_cast<double>(config_.period) + 1.0;
    // A compare beyond the period counts as full: with period 99, 150 is cut to 100.
    const double c = compare_[channel - 1] > counts ? counts : compare_[channel - 1];
    const double active = active_high_[channel - 1] ? c : counts - c;
    return 100.0 * active / counts;
}

} // namespace board::host
