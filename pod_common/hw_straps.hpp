// The pods' hardware-version straps: inputs with pull-ups, a fitted strap
// reads low; the version is the inverted reading, and only 0 to 3 name one.
#pragma once
#include "board/periph.hpp"

namespace pod {

inline constexpr int kStraps = 4;

// Writes the version digit into `text` (at least two characters) when the
// straps name one; otherwise leaves it as it is.
inline void read_hw_straps(board::Gpio& gpio, const board::Pin (&straps)[kStraps], char* text) {
    unsigned reading = 0;
    for (int n = 0; n < kStraps; ++n) {
        gpio.mode(straps[n], board::PinMode::input_pull_up);
        reading |= (gpio.read(straps[n]) ? 1u : 0u) << n;
    }
    const unsigned version = ~reading & 0x0F;
    if (version > 3) return;
    text[0] = static_cast<char>('0' + version);
    text[1] = '\0';
}

} // namespace pod
