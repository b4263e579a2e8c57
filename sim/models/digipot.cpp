#include "sim/models/digipot.hpp"

namespace sim {

void Digipot::power_on() {
    wiper_ = power_on_;
    written_.reset();
    latched_.reset();
}

void Digipot::select(bool active) {
    if (active) {
        latched_.reset();
        return;
    }
    if (!latched_) return;
    const std::uint16_t w = *latched_;
    latched_.reset();
    if ((w >> 8) != kWriteWiper0) {
        ++ignored_;
        return;
    }
    wiper_ = static_cast<std::uint8_t>(w & 0xFF);
    written_ = wiper_;
    if (listener_) listener_(wiper_);
}

} // namespace sim
