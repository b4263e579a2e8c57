/*
 * A word is held until select rises, and only then can it move the wiper; the byte-bus adapter
 * builds that word from two bytes and hands it over first.
 */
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
    // 0x1140 carries command 0x11, so the wiper becomes 0x40; 0x1240 changes nothing.
    if ((w >> 8) != kWriteWiper0) return;
    wiper_ = static_cast<std::uint8_t>(w & 0xFF);
    written_ = wiper_;
    if (listener_) listener_(wiper_);
}

void DigipotOnByteBus::select(bool active) {
    if (active) {
        bytes_ = 0;
        chip_.select(true);
        return;
    }
    if (bytes_ == 2) chip_.word(word_);
    chip_.select(false);
}

std::uint8_t DigipotOnByteBus::exchange(std::uint8_t mosi) {
    if (bytes_ == 0) word_ = static_cast<std::uint16_t>(mosi << 8);
    if (bytes_ == 1) word_ = static_cast<std::uint16_t>(word_ | mosi);
    ++bytes_;
    return 0xFF;
}

} // namespace sim
